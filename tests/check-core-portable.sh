#!/bin/sh
# The portable core includes no OS header and knows no platform macro.
cd "$1" || exit 2
hits=$(grep -rnE '#\s*include\s*[<"](windows|winbase|winuser|unistd|fcntl|io|direct|dirent|spawn)\.h|#\s*include\s*<sys/|_WIN32|__linux__|__unix__' \
  src/delimited src/fixedwidth src/register src/util src/text src/host/*.hpp src/host/*.cpp 2>/dev/null)
if [ -n "$hits" ]; then
  echo "the portable core names the OS:"
  echo "$hits"
  exit 1
fi
echo "core is portable"
