#!/bin/sh
# The portable core includes no OS header and knows no platform macro. All of src/ is the
# core: a new folder there is checked without being named here.
cd "$1" || exit 2
[ -d src ] || { echo "no src/ folder in $1"; exit 2; }
hits=$(grep -rnE '#\s*include\s*[<"](windows|winbase|winuser|unistd|fcntl|io|direct|dirent|spawn)\.h|#\s*include\s*<sys/|_WIN32|__linux__|__unix__|__APPLE__' src 2>/dev/null)
if [ -n "$hits" ]; then
  echo "the portable core names the OS:"
  echo "$hits"
  exit 1
fi
# Files and the clock are reached through the seams of src/host/file_system.hpp only, so
# that a face or a test can stand in for them.
direct=$(grep -rnE '#\s*include\s*<(filesystem|fstream)>|std::(fopen|freopen|tmpfile|remove|rename|time|localtime|gmtime)\s*\(|std::filesystem::|[^:_[:alnum:]](fopen|localtime)\s*\(' src 2>/dev/null)
if [ -n "$direct" ]; then
  echo "the portable core reaches files or the clock past the file-system and clock seams:"
  echo "$direct"
  exit 1
fi
echo "core is portable"
