// The LV2 and its UI as a host drives them: the binary loaded with dlopen, the UI embedded in an
// X11 window of ours (under Xvfb), user input given through the XTEST extension, as a mouse
// would. Nothing of the plug-in is linked in: only its LV2 entry points are used.

#include <gtest/gtest.h>

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    const std::string bundle = LUMORA_LV2_BUNDLE;
    const char* const uri = "https://talven.audio/plugins/lumora";

    // Port indices as the bundle's description gives them.
    enum : uint32_t { inL, inR, outL, outR, hpf, lpf, mix, output, enabled, latency, portCount };

    struct Write { uint32_t port; float value; };

    struct Host
    {
        std::vector<Write> writes;
        std::vector<std::pair<uint32_t, bool>> touches;
        int requestedWidth = 0, requestedHeight = 0;
    };

    class Lv2WithUi
    {
    public:
        Lv2WithUi()
        {
            library = dlopen ((bundle + "/libLumora.so").c_str(), RTLD_NOW | RTLD_LOCAL);

            if (library == nullptr)
                return;

            auto pluginEntry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
            auto uiEntry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
            plugin = pluginEntry != nullptr ? pluginEntry (0) : nullptr;
            ui = uiEntry != nullptr ? uiEntry (0) : nullptr;

            if (plugin == nullptr || ui == nullptr)
                return;

            const LV2_Feature* noFeatures[] = { nullptr };
            instance = plugin->instantiate (plugin, 48000.0, bundle.c_str(), noFeatures);

            for (uint32_t p = 0; p < portCount; ++p)
                plugin->connect_port (instance, p, p < hpf ? static_cast<void*> (audio[p].data()) : &controls[p]);

            controls[hpf] = 25.0f; controls[lpf] = 16000.0f; controls[mix] = 0.0f; controls[output] = 0.0f; controls[enabled] = 1.0f;
            plugin->activate (instance);
            plugin->run (instance, 256);

            // As hosts do: an X error is reported, not fatal.
            XSetErrorHandler ([] (Display*, XErrorEvent* e)
            {
                std::fprintf (stderr, "X error %d, request %d.%d, resource %lu\n", e->error_code, e->request_code, e->minor_code, e->resourceid);
                return 0;
            });

            display = XOpenDisplay (nullptr);

            if (display == nullptr)
                return;

            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 600, 300, 0, 0, 0);
            XMapWindow (display, parent);
            XSync (display, False);

            static LV2UI_Resize resize { &host, [] (LV2UI_Feature_Handle h, int w, int height)
                                                { auto* hh = static_cast<Host*> (h); hh->requestedWidth = w; hh->requestedHeight = height; return 0; } };
            static LV2UI_Touch touch { &host, [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
                                              { static_cast<Host*> (h)->touches.emplace_back (port, grabbed); } };
            resize.handle = touch.handle = &host;

            const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, instance };
            const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
            const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
            const LV2_Feature touchFeature { LV2_UI__touch, &touch };
            const LV2_Feature* features[] = { &instanceAccess, &parentFeature, &resizeFeature, &touchFeature, nullptr };

            uiHandle = ui->instantiate (ui, uri, bundle.c_str(),
                                        [] (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
                                        {
                                            if (format == 0 && size == sizeof (float))
                                                static_cast<Host*> (c)->writes.push_back ({ port, *static_cast<const float*> (buffer) });
                                        },
                                        &host, &widget, features);

            idleInterface = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
        }

        ~Lv2WithUi()
        {
            if (uiHandle != nullptr)
                ui->cleanup (uiHandle);

            if (instance != nullptr)
            {
                plugin->deactivate (instance);
                plugin->cleanup (instance);
            }

            if (display != nullptr)
            {
                XDestroyWindow (display, parent);
                XCloseDisplay (display);
            }

            if (library != nullptr)
                dlclose (library);
        }

        bool ready() const  { return uiHandle != nullptr && idleInterface != nullptr && widget != nullptr; }

        /** The host's cycle for a while: a run of audio and an idle call of the UI every 10 ms. */
        void cycle (int milliseconds)
        {
            for (int t = 0; t < milliseconds; t += 10)
            {
                plugin->run (instance, 480);
                idleInterface->idle (uiHandle);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        }

        void hostSets (uint32_t port, float value)
        {
            controls[port] = value;
            ui->port_event (uiHandle, port, sizeof (float), 0, &value);
        }

        /** A click of the first mouse button at a point of the UI, through XTEST. */
        void click (int x, int y)
        {
            Window child;
            int rootX = 0, rootY = 0;
            XTranslateCoordinates (display, (Window) widget, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
            XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
            XTestFakeButtonEvent (display, 1, True, CurrentTime);
            XFlush (display);
            cycle (100);
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XFlush (display);
            cycle (200);
        }

        /** The UI's window as a binary PPM image. */
        void saveImage (const std::string& path)
        {
            XWindowAttributes attributes {};
            XGetWindowAttributes (display, (Window) widget, &attributes);
            XImage* image = XGetImage (display, (Window) widget, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);

            if (image == nullptr)
                return;

            std::ofstream out (path, std::ios::binary);
            out << "P6\n" << attributes.width << " " << attributes.height << "\n255\n";

            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const auto pixel = XGetPixel (image, x, y);
                    const char rgb[] = { (char) ((pixel >> 16) & 0xff), (char) ((pixel >> 8) & 0xff), (char) (pixel & 0xff) };
                    out.write (rgb, 3);
                }

            XDestroyImage (image);
        }

        std::vector<Write> writesTo (uint32_t port) const
        {
            std::vector<Write> found;

            for (const auto& w : host.writes)
                if (w.port == port)
                    found.push_back (w);

            return found;
        }

        Host host;
        std::array<float, portCount> controls {};

    private:
        std::array<std::array<float, 480>, 4> audio {};
        void* library = nullptr;
        const LV2_Descriptor* plugin = nullptr;
        const LV2UI_Descriptor* ui = nullptr;
        LV2_Handle instance = nullptr;
        LV2UI_Handle uiHandle = nullptr;
        LV2UI_Widget widget = nullptr;
        const LV2UI_Idle_Interface* idleInterface = nullptr;
        Display* display = nullptr;
        Window parent = 0;
    };
}

TEST (Lv2Ui, OpensAtItsFixedSizeAndKeepsTheHostsPortsAndTheEditorInStep)
{
    Lv2WithUi lv2;
    ASSERT_TRUE (lv2.ready()) << dlerror();
    lv2.cycle (300);

    EXPECT_EQ (lv2.host.requestedWidth, 425);
    EXPECT_EQ (lv2.host.requestedHeight, 193);

    // Values the host sends move the editor, and are not written back to it.
    lv2.hostSets (mix, 100.0f);
    lv2.hostSets (output, -6.0f);
    lv2.cycle (300);
    EXPECT_TRUE (lv2.writesTo (mix).empty());
    EXPECT_TRUE (lv2.writesTo (output).empty());

    if (const char* folder = std::getenv ("LUMORA_LV2_UI_IMAGE"))
        lv2.saveImage (folder);

    // A click on the Mix slider's track, near its left end: the editor writes the new value to
    // the host's port, inside a gesture the host can record as a touch.
    lv2.click (100, 107);
    const auto mixWrites = lv2.writesTo (mix);
    ASSERT_FALSE (mixWrites.empty());
    EXPECT_LT (mixWrites.back().value, -50.0f);
    EXPECT_GE (mixWrites.back().value, -100.0f);
    EXPECT_EQ (mixWrites.back().value, std::round (mixWrites.back().value));   // whole percent, as the parameter holds it

    const std::vector<std::pair<uint32_t, bool>> touchOfMix { { mix, true }, { mix, false } };
    EXPECT_EQ (lv2.host.touches, touchOfMix);

    // The bypass button writes the enable port, inverted.
    lv2.click (412, 180);
    const auto enableWrites = lv2.writesTo (enabled);
    ASSERT_FALSE (enableWrites.empty());
    EXPECT_EQ (enableWrites.back().value, 0.0f);
}

TEST (Lv2Ui, ACornerTheOctaveRuleMovesIsWrittenBackAsThePluginPlaysIt)
{
    Lv2WithUi lv2;
    ASSERT_TRUE (lv2.ready()) << dlerror();
    lv2.cycle (200);

    // The host asks for HPF 10 kHz beside LPF 12 kHz: the plug-in plays the nearest allowed
    // high-pass (6 kHz, an octave below) and the UI tells the host so.
    lv2.hostSets (lpf, 12000.0f);
    lv2.cycle (100);
    lv2.hostSets (hpf, 10000.0f);
    lv2.cycle (400);

    const auto hpfWrites = lv2.writesTo (hpf);
    ASSERT_FALSE (hpfWrites.empty());
    EXPECT_EQ (hpfWrites.back().value, 6000.0f);
    EXPECT_TRUE (lv2.writesTo (lpf).empty());
}
