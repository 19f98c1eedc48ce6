#!/usr/bin/env bash
# Runs the three programs, and quorlen's check and sheet, over hostile table
# and character files and fails
# on any crash, sanitizer report, hang or unexpected exit status. Meant for a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, which also
# reports leaks at exit.
#
#   tests/hostile/run.sh BIN_DIR
#
# tables/CASE/ holds files that replace their namesakes in a copy of data/,
# where tabletour and sheetcalc (on every example character) then run;
# characters/*.char go through sheetcalc in an untouched copy of data/. The
# large cases are written here rather than kept as files.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../data" && pwd)
bin=$(cd "${1:?usage: run.sh BIN_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
limit=60 # seconds a run may take before it counts as a hang
failures=0
runs=0

# check NAME STATUS DIR PROGRAM [ARGUMENT...]: runs PROGRAM in DIR and
# expects exit status STATUS (or one of STATUS|STATUS...) and nothing on
# standard error (the programs print every message of their own on
# standard output).
check() {
    local name=$1 expected=$2 dir=$3
    shift 3
    local status=0
    (cd "$dir" && timeout -k 5 "$limit" "$@" >"$scratch/out" 2>"$scratch/err") || status=$?
    runs=$((runs + 1))
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "FAIL $name: $(basename "$1") hung (killed after ${limit}s)"
    elif [[ "|$expected|" != *"|$status|"* ]]; then
        echo "FAIL $name: $(basename "$1") exited $status, expected $expected"
        head -c 4000 "$scratch/err"
    elif [ -s "$scratch/err" ]; then
        echo "FAIL $name: $(basename "$1") wrote to standard error"
        head -c 4000 "$scratch/err"
    else
        return 0
    fi
    failures=$((failures + 1))
}

# freshgame: an untouched copy of data/ at $scratch/game.
freshgame() {
    rm -rf "$scratch/game"
    cp -r "$data" "$scratch/game"
}

# rungame NAME: tabletour and sheetcalc on every example character in the game.
rungame() {
    check "$1" 0 "$scratch/game" "$bin/tabletour"
    local character
    for character in "$scratch"/game/characters/*.char; do
        check "$1 ($(basename "$character"))" 0 "$scratch/game" "$bin/sheetcalc" "$character"
    done
}

# repeat TEXT COUNT: TEXT written COUNT times.
repeat() {
    awk -v text="$1" -v count="$2" 'BEGIN { for (i = 0; i < count; i++) printf "%s", text }'
}

# ---- Table cases kept as files
for case in "$here"/tables/*/; do
    freshgame
    cp -r "$case". "$scratch/game/"
    rungame "tables/$(basename "$case")"
done

# ---- Table cases written here
tables=$(cd "$data" && find . -name '*.table' | sort)

freshgame
for table in $tables; do tr '\n' '\r' <"$data/$table" >"$scratch/game/$table"; done
rungame "every table with CR-only line ends"

freshgame
for table in $tables; do : >"$scratch/game/$table"; done
rungame "every table empty"

freshgame
for table in $tables; do head -n 1 "$data/$table" >"$scratch/game/$table"; done
rungame "every table a header only"

freshgame
for table in $tables; do
    rm "$scratch/game/$table"
    mkdir "$scratch/game/$table"
done
rungame "every table a folder"

freshgame
{
    printf 'Codigo Objetos Dinero'
    awk 'BEGIN { for (i = 3; i < 5000; i++) printf " t%d", i; print "" }'
    printf 'a Normal Medio'
    awk 'BEGIN { for (i = 3; i < 5000; i++) printf " c%d", i; print "" }'
} >"$scratch/game/tesoros/tesoro.table"
rungame "a header of 5000 titles"

freshgame
{
    printf 'Codigo Objetos Dinero\na Normal '
    repeat x 1048576
    printf '\ny Regio Rico\n'
} >"$scratch/game/tesoros/tesoro.table"
{
    printf 'Abreviatura EnglishName\nFu '
    repeat S 1048576
    printf '\n'
} >"$scratch/game/stats.table"
rungame "1 MB tokens"

freshgame
awk 'BEGIN {
    printf "Tirada Metal Joya Madera Piel Tejido Talla Hierro Ligero Bonificador Bonif.Hechizos\n"
    for (r = 0; r < 400; r++) {
        printf "%02d", r % 100
        for (c = 0; c < 10; c++) printf " texto_distinto_%d_%d", r, c
        printf "\n"
    }
}' >"$scratch/game/tesoros/propiedades.table"
rungame "more distinct texts than the pool holds"

freshgame
{
    printf 'Valor bonus\n'
    repeat '0-1048575 5\n' 200000
} >"$scratch/game/statbonus.table"
rungame "200000 overlapping widest stat-bonus keys"

# quorlenruns NAME CHARACTER: quorlen check and the three renderings of
# quorlen sheet on CHARACTER in the game (status 1 when it has errors).
quorlenruns() {
    check "$1 (check)" "0|1" "$scratch/game" "$bin/quorlen" check --data . "$2"
    local format
    for format in text html json; do
        check "$1 (sheet $format)" "0|1" "$scratch/game" "$bin/quorlen" sheet --data . --format "$format" "$2"
    done
}

# ---- Character cases
freshgame
for character in "$here"/characters/*.char; do
    check "characters/$(basename "$character")" 0 "$scratch/game" "$bin/sheetcalc" "$character"
    quorlenruns "characters/$(basename "$character")" "$character"
done

awk 'BEGIN {
    for (c = 0; c < 70; c++) {
        printf "[Categoria%d]=Fu/Re/Ag 1/3 %d 0 0 0 0 0\n", c, c % 12
        for (s = 0; s < 5; s++) printf "Habilidad%d_%d=%dx2 0 0 0 0 0\n", c, s, s * 9
    }
}' >"$scratch/many.char"
check "70 categories and 350 skills" 0 "$scratch/game" "$bin/sheetcalc" "$scratch/many.char"
quorlenruns "70 categories and 350 skills" "$scratch/many.char"

{
    printf 'Name='
    repeat n 5000
    printf '\nStrength=50 '
    repeat '7 ' 2500
    printf '\n[Armas]=Fu/Ag/Fu 2/5 3 '
    repeat '1 ' 2500
    printf '\nEspada='
    repeat 9 5000
    printf '\n'
    repeat '[' 5000
    printf '\n'
} >"$scratch/long.char"
check "5000-byte lines" 0 "$scratch/game" "$bin/sheetcalc" "$scratch/long.char"
quorlenruns "5000-byte lines" "$scratch/long.char"

{
    printf 'Name='
    repeat n 1048576
    printf '\n[A]=Fu/Fu/Fu 1 1\nB='
    repeat 5 1048576
    printf '\n'
} >"$scratch/huge.char"
check "1 MB lines" 0 "$scratch/game" "$bin/sheetcalc" "$scratch/huge.char"
quorlenruns "1 MB lines" "$scratch/huge.char"

check "a folder as the character file" 255 "$scratch/game" "$bin/sheetcalc" characters
check "a missing character file" 255 "$scratch/game" "$bin/sheetcalc" nada.char

# ---- The string pool's own program
check "poolprobe" 0 "$scratch" "$bin/poolprobe"

if [ "$failures" -ne 0 ]; then
    echo "hostile input: $failures of $runs runs failed"
    exit 1
fi
echo "hostile input: all $runs runs passed"
