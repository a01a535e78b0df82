#!/usr/bin/env bash
# Checks the PE tables of TABLOAD.dll as the toolchain reads them: it exports exactly the
# names of the .def file at their ordinals, undecorated; it imports only system DLLs and
# the two host libraries, those by ordinal only; and the import libraries of the host
# libraries resolve the decorated stdcall and the plain cdecl symbols.
# Usage: check-pe-tables.sh OBJDUMP NM TABLOAD.dll tabload.def libcdlli15.a libsqlwntm.a
set -uo pipefail
objdump=$1 nm=$2 dll=$3 def=$4 cdlli=$5 sqlw=$6
fail=0
problem() { echo "FAILED: $*"; fail=1; }

dump=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }

# Exports: "ordinal name" pairs from the .def and from the DLL.
want=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*=.*@\([0-9][0-9]*\)[[:space:]]*\(;.*\)\{0,1\}$/\2 \1/p' "$def" | sort -n)
base=$(printf '%s\n' "$dump" | sed -n 's/.*Ordinal Base \([0-9]*\).*/\1/p')
have=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
       sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\(.*\)$/\1 \2/p' |
       while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
[ -n "$want" ] || problem "no exports read from $def"
[ "$want" = "$have" ] || problem "exports differ from the .def: want [$want] have [$have]"
slots=$(printf '%s\n' "$dump" | sed -n '/Export Address Table -- Ordinal Base/,/^$/p' |
        sed -n 's/.*+base\[[[:space:]]*\([0-9]*\)\].*/\1/p' | sort -n | tr '\n' ' ')
want_slots=$(printf '%s\n' "$want" | cut -d' ' -f1 | tr '\n' ' ')
[ "$slots" = "$want_slots" ] || problem "export address slots [$slots], want [$want_slots]"
case "$have" in *@*) problem "a decorated name is exported" ;; esac

# Imports: the DLLs, and no name imported from the host libraries.
dlls=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
for d in $dlls; do
  case "$(echo "$d" | tr 'A-Z' 'a-z')" in
    kernel32.dll|user32.dll|msvcrt.dll|advapi32.dll|shell32.dll|gdi32.dll) ;;
    cdlli15.dll|sqlwntm.dll)
      named=$(printf '%s\n' "$dump" | sed -n "/DLL Name: $d/,/^\$/p" | tail -n +3 | grep -v '<none>' | grep -v '^[[:space:]]*$')
      [ -z "$named" ] || problem "$d imported by name: $named" ;;
    *) problem "imports from $d, which is not a system DLL" ;;
  esac
done

# The import libraries: each symbol the bindings use, decorated as its convention says.
cdlli_symbols=$("$nm" "$cdlli") sqlw_symbols=$("$nm" "$sqlw")
for sym in _hostStringInit@8 _hostStringLock@8 _hostStringToNumber@4 _hostArrayGetString \
           _hostArrayGetNumber _hostNumberToInt@8; do
  grep -q " T $sym\$" <<<"$cdlli_symbols" || problem "$cdlli lacks $sym"
done
for sym in _dbConnect@12 _dbExecute@12 _dbGetErrorCode@8 _dbGetErrorText@8 _dbDisconnect@4 \
           _dbSetMode@8 _dbSetParameter@8 _dbComplete@4; do
  grep -q " T $sym\$" <<<"$sqlw_symbols" || problem "$sqlw lacks $sym"
done

[ "$fail" -eq 0 ] && echo "PE tables as the .def files say"
exit "$fail"
