#!/usr/bin/env bash
# What a Windows user unpacks: Lumora-VERSION-windows-x64.zip holds the VST3 bundle as hosts look
# for it, with its README, licence and notices; the plug-in exports the VST3 entry points only
# and needs no DLL that Windows does not have (everything else is linked in).
#
#   check-zip.sh WINDOWS_BUILD VERSION
#
# Exit 77 (CTest: skipped) without a Windows build.
set -u
build=${1:?usage: check-zip.sh WINDOWS_BUILD VERSION}
zip=$build/Lumora-${2:?usage: check-zip.sh WINDOWS_BUILD VERSION}-windows-x64.zip
[ -f "$zip" ] || { echo "SKIP no $zip: bash scripts/build-windows.sh"; exit 77; }
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
work=$(mktemp -d /tmp/lumora-windows-zip.XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || { echo "FAIL cannot unpack $zip"; exit 1; }

dll=$work/Lumora.vst3/Contents/x86_64-win/Lumora.vst3
for file in "$dll" "$work/Lumora.vst3/Contents/Resources/LICENSE.txt" \
            "$work/Lumora.vst3/Contents/Resources/THIRD-PARTY.txt" "$work/Lumora README.txt"; do
    [ -f "$file" ] || fail "the zip holds no ${file#"$work"/}"
done
[ "$(ls "$work")" = "$(printf 'Lumora README.txt\nLumora.vst3')" ] || fail "the zip holds more than Lumora.vst3 and its README: $(ls "$work" | tr '\n' ' ')"

# Windows' own DLLs (msvcrt.dll among them); a MinGW runtime DLL (libstdc++, libgcc,
# libwinpthread) or any other would have to be installed beside the plug-in.
system_dlls="advapi32 comdlg32 dxgi gdi32 imm32 kernel32 msvcrt ole32 oleaut32 shell32 shlwapi user32 version wininet winmm ws2_32 wsock32"
for name in $(x86_64-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/ { print tolower($3) }' | sort -u); do
    grep -qw "${name%.dll}" <<<"$system_dlls" || fail "Lumora.vst3 needs $name, which Windows does not have"
done
exports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && NR > 1 { print $3 }' | sort | tr '\n' ' ')
[ "$exports" = "ExitDll GetPluginFactory InitDll " ] || fail "Lumora.vst3 exports more or less than InitDll, ExitDll and GetPluginFactory: $exports"

[ $failures -eq 0 ] && echo "PASS $(basename "$zip"): the bundle, its README, licence and notices; Windows' own DLLs only; the VST3 entry points only"
exit $failures
