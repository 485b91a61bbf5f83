#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) in build/ and shows
# it at work on the sample buffers in examples/: a fresh spam database is
# trained from good.zer (-g) and bad.zer (-b), then a copy of the poll
# buffer poll.zer is filtered (-t -u) and the subjects of the messages
# marked as spam are listed.  News are handled as well (-n).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(build_jobs)" --target veska_programs

VESKA="$REPO_ROOT/build/src/veska"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/veska-demo.XXXXXX")"
cp examples/good.zer examples/bad.zer examples/poll.zer "$WORK"
cd "$WORK"
export TMP="$WORK"

# Runs veska with the demo database and log; stops the demo on an error.
run() {
  echo "\$ veska $*" >&2
  "$VESKA" -dspam.db -oveska.log "$@"
}

# Prints the subject (BET) of every message in a buffer that carries the
# spamicity header, reading the buffer message by message along LEN.
spam_subjects() {
  perl -e '
    binmode STDIN; local $/ = "\n";
    while (1) {
      my ($bet, $marked, $len) = ("", 0, -1);
      while (defined(my $l = <STDIN>)) {
        $l =~ s/\r?\n\z//;
        last if $l eq "";
        $bet = $1 if $l =~ /^BET: (.*)/ && $bet eq "";
        $marked = 1 if $l =~ /^X-VESKA-SPAMICITY: /;
        $len = $1 if $l =~ /^LEN: (\d+)/;
      }
      last if $len < 0;
      read(STDIN, my $body, $len);
      print "  $bet\n" if $marked;
    }' < "$1" | iconv -f CP437 -t UTF-8
}

echo "== Training mit den guten Nachrichten"
run -g -n good.zer | grep -E '^(Msgs \(all\)|WordsNewOrDel)'
echo "== Training mit Spam"
run -b -n bad.zer | grep -E '^(Msgs \(all\)|WordsNewOrDel)'
echo "== Filtern des Pollpuffers"
run -t -u -n poll.zer
echo "== Als Spam markiert:"
spam_subjects poll.zer
echo "== Arbeitsverzeichnis mit Datenbank, Puffer und Protokoll: $WORK"
