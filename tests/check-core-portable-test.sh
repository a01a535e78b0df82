#!/bin/sh
# The portability check fails for an OS header, or a file or clock call past the seams, in
# a folder of the core that it has never heard of, and passes for the same tree without it.
check="$1/tests/check-core-portable.sh"
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
cp -R "$1/src" "$tmp/src"
"$check" "$tmp" >/dev/null || { echo "the clean core fails the check"; exit 1; }
mkdir "$tmp/src/newpart"
printf '#include <unistd.h>\nint f() { return 0; }\n' > "$tmp/src/newpart/x.cpp"
if "$check" "$tmp" >/dev/null; then echo "a planted <unistd.h> in src/newpart passes the check"; exit 1; fi
rm "$tmp/src/newpart/x.cpp"
printf '#ifdef _WIN32\n#endif\n' > "$tmp/src/newpart/y.hpp"
if "$check" "$tmp" >/dev/null; then echo "a planted _WIN32 in src/newpart passes the check"; exit 1; fi
rm "$tmp/src/newpart/y.hpp"
printf '#include <cstdio>\nvoid g() { std::remove("x"); }\n' > "$tmp/src/newpart/z.cpp"
if "$check" "$tmp" >/dev/null; then echo "a planted std::remove in src/newpart passes the check"; exit 1; fi
printf '#include <ctime>\nlong h() { return std::time(nullptr); }\n' > "$tmp/src/newpart/z.cpp"
if "$check" "$tmp" >/dev/null; then echo "a planted std::time in src/newpart passes the check"; exit 1; fi
echo "check catches planted OS names and files or clock reached past the seams"
