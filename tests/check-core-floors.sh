#!/bin/sh
# The folders of the core stand on floors, and an include line runs only down a floor or
# along one: host/ (the seams) at the bottom, text/ over it, import/ (the pipeline) over
# both, and the jobs (delimited/, fixedwidth/, register/, util/) at the top, beside each
# other but never including each other. A folder not named here is a job's folder.
cd "$1" || exit 2
[ -d src ] || { echo "no src/ folder in $1"; exit 2; }
floor() {
  case "$1" in
    host) echo 0 ;;
    text) echo 1 ;;
    import) echo 2 ;;
    *) echo 3 ;;
  esac
}
bad=$(grep -rnoE '#\s*include\s*"[a-z_0-9]+/' src 2>/dev/null | while IFS=: read -r file line inc; do
  from=$(echo "$file" | cut -d/ -f2)
  to=$(echo "$inc" | sed -E 's/.*"([a-z_0-9]+)\/.*/\1/')
  [ "$from" = "$to" ] && continue
  f=$(floor "$from")
  t=$(floor "$to")
  if [ "$t" -gt "$f" ] || { [ "$t" -eq 3 ] && [ "$f" -eq 3 ]; }; then echo "$file:$line: $from/ includes $to/"; fi
done)
if [ -n "$bad" ]; then
  echo "an include of the core runs up a floor or across to another job:"
  echo "$bad"
  exit 1
fi
echo "every include of the core runs down a floor"
