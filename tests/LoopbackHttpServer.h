/*
 * Serves HTTP on the loopback address from one background thread so tests can make real requests.
 * The constructor binds a listener and starts the thread, which takes one connection at a time,
 * reads it up to the end of its headers, counts it, answers with the fixed body and closes it. The
 * hanging flag is shared between the test and the server thread and stalls each answer after the
 * count. The destructor clears it before stopping the thread.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** A real HTTP server on 127.0.0.1 for tests: answers every GET with a fixed body, counts the
    requests, and can instead hold each request open (never answering) until released. */
class LoopbackHttpServer : private juce::Thread
{
public:
    explicit LoopbackHttpServer (juce::String responseBody)
        : juce::Thread ("LoopbackHttpServer"), body (std::move (responseBody))
    {
        /* Port 0 lets the system choose a free port; url() reads it back through getBoundPort. */
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~LoopbackHttpServer() override
    {
        /* Clearing the hold and signalling exit both end the hang loop; stopThread then waits up
           to 5000 ms for run() to return. */
        release();
        signalThreadShouldExit();
        listener.close();
        stopThread (5000);
    }

    juce::URL url (const juce::String& path = "/latestversions/lumora") const
    {
        return juce::URL ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path);
    }

    /** Holds every request open without an answer until release(). */
    void hang()                 { hanging = true; }
    void release()              { hanging = false; }
    int requestCount() const    { return requests.load(); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            /* A failed accept yields null, and the loop checks the exit flag again. */
            if (client == nullptr)
                continue;

            readRequest (*client);
            /* Counted before any hold, so requestCount already includes a request that is still
               waiting for its answer. */
            ++requests;

            while (hanging && ! threadShouldExit())
                juce::Thread::sleep (5);

            const auto utf8 = body.toStdString();
            /* Content-Length is the UTF-8 byte count, and Connection: close matches the socket
               being closed after this single reply. */
            const auto reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                             + std::to_string (utf8.size()) + "\r\nConnection: close\r\n\r\n" + utf8;
            client->write (reply.data(), (int) reply.size());
            client->close();
        }
    }

    static void readRequest (juce::StreamingSocket& client)
    {
        std::string received;
        char buffer[1024];

        /* Stops at the blank line ending the headers, after 2 s without data, or on a closed or
           failed read; what was read is discarded. */
        while (received.find ("\r\n\r\n") == std::string::npos && client.waitUntilReady (true, 2000) == 1)
        {
            const int n = client.read (buffer, sizeof (buffer), false);

            if (n <= 0)
                break;

            received.append (buffer, (size_t) n);
        }
    }

    juce::StreamingSocket listener;
    const juce::String body;
    std::atomic<bool> hanging { false };
    std::atomic<int> requests { 0 };
};
