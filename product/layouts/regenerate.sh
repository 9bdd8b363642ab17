#!/bin/sh
# Remakes the layout sources from this machine's xkb-data (XKB symbols) and libx11-data (Compose table)
# with `lxppk import-xkb`. Run it after building lxppk; pass the tool's path in LXPPK if it is elsewhere.
# What a layout file cannot carry is reported on stderr and left out.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
lxppk=${LXPPK:-$here/../../build/dev/out/bin/lxppk}

import() {
    out=$1
    shift
    "$lxppk" import-xkb "$@" > "$here/$out.tmp"
    mv "$here/$out.tmp" "$here/$out"
}

import English.layout   us --id English   --text "En English (US)"
import Czech.layout     cz --id Czech     --text "Cs Czech (QWERTZ)"
import German.layout    de --id German    --text "De German"
import French.layout    fr --id French    --text "Fr French"
import Polish.layout    pl --id Polish    --text "Pl Polish (programmer)"
import Slovak.layout    sk --id Slovak    --text "Sk Slovak"
import Hungarian.layout hu --id Hungarian --text "Hu Hungarian"
import Greek.layout     gr --id Greek     --text "El Greek"
import Russian.layout   ru --id Russian   --text "Ru Russian"
