#!/usr/bin/env bash
# Runs the same table of program invocations with two sets of programs and reports every
# difference in standard output, standard error, exit status and the files a run writes. Used
# to show that a change keeps the programs' behaviour: run it with the programs built before the
# change and the programs built after it.
#
# Wall-clock figures are the only fields that may differ: "seconds" and "elapsed" values in
# reports, the seconds= field of sweep lines and the seconds column of sweep tables are replaced
# by S before comparing. Every run has a fixed seed and thread count.
#
# Usage: scripts/compare-program-outputs.sh OLD_BIN_DIRECTORY NEW_BIN_DIRECTORY
set -uo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_BIN_DIRECTORY NEW_BIN_DIRECTORY" >&2
  exit 2
fi
oldBin=$(cd "$1" && pwd) || exit 2
newBin=$(cd "$2" && pwd) || exit 2
examples=$(pwd)/examples

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inputs, each in every form the readers take.
mkdir -p "$work/in"
cp "$examples/grades.txt" "$examples/dna.txt" "$examples/digits.txt" "$work/in/"
tail -n +2 "$examples/grades.txt" | tr ' ' , >"$work/in/grades.csv"
tail -n +2 "$examples/grades.txt" | tr ' ' '\t' >"$work/in/grades.tsv"
gzip -c "$work/in/grades.csv" >"$work/in/grades.csv.gz"
gzip -c "$examples/dna.txt" >"$work/in/dna.txt.gz"
awk 'NR == 1 { n = $1; m = $2; next }
     { for (j = 1; j <= NF; j++) if ($j != 0) { e[++count] = (NR - 1) " " j " " $j } }
     END { print "%%MatrixMarket matrix coordinate integer general"; print n, m, count;
           for (i = 1; i <= count; i++) print e[i] }' "$examples/grades.txt" >"$work/in/grades.mtx"
printf '2 2 3\n0 1\n3 1\n' >"$work/in/bad-value.txt"
printf '2 2 3\n0 1\n' >"$work/in/truncated.txt"
printf '1,2\n3\n' >"$work/in/ragged.csv"
# The graded example with three cells missing (NA), and as MatrixMarket with its zeros unlisted.
printf '3,NA,0,0,1\n3,3,0,0,0\n0,1,3,NA,3\n0,0,3,3,2\n3,3,3,3,NA\n1,0,2,2,2\n' >"$work/in/grades-na.csv"
# A gzip text file without its trailer's last 4 bytes, and 5·10^7 zeros as a 160 KB CSV gzip file
# (100 copies of one member).
gzip -c "$examples/grades.txt" | head -c -4 >"$work/in/cut.txt.gz"
awk 'BEGIN { for (i = 0; i < 500; i++) { line = "0"; for (j = 1; j < 1000; j++) line = line ",0"; print line } }' |
  gzip -c >"$work/in/zero-block.gz"
for i in $(seq 100); do cat "$work/in/zero-block.gz"; done >"$work/in/zeros.csv.gz"

# One invocation per line: PROGRAM ARGUMENTS... (word-split; file names are relative to the
# run's directory, which holds the inputs as in/NAME). "<in/FILE" as the last word feeds the
# file to standard input.
cases=$(cat <<'EOF'
packed-factorizer -s in/grades.txt -k 2 -D u.txt -b b.txt --seed 7 --threads 2
packed-factorizer-serial -s in/grades.txt -k 2 -D u.txt -b b.txt --seed 7
packed-factorizer -s in/dna.txt -k 8 -D u.txt -b b.txt --seed 3 --rounds 6 --threads 3
packed-factorizer -s in/dna.txt -k 8 -e -D u.txt -b b.txt --seed 3 --rounds 4 --threads 2
packed-factorizer -s in/digits.txt -k 5 -D u.txt -b b.txt --seed 11 --rounds 3 --threads 4 --report r.json
packed-factorizer-serial -s in/digits.txt -k 5 -e -D u.txt --seed 11 --rounds 2 --report r.json
packed-factorizer -s in/dna.txt -k 4 --thorough -D u.txt -b b.txt --seed 5 --rounds 2 --threads 2 --report r.json
packed-factorizer-serial -s in/grades.txt -k 2 --thorough -D u.txt -b b.txt --seed 5 --rounds 3
packed-factorizer -s in/dna.txt -k 8 --init gain -D u.txt -b b.txt --seed 3 --rounds 6 --threads 3 --report r.json
packed-factorizer-serial -s in/digits.txt -k 5 --init gain -D u.txt -b b.txt --seed 11 --rounds 3
packed-factorizer -s in/dna.txt -k 4 --init gain --thorough -D u.txt --seed 5 --rounds 2 --threads 2
packed-factorizer -s in/grades.txt -k 2 --init farthest -D u.txt -b b.txt --seed 7 --threads 2
packed-factorizer -s in/grades.txt -k 2 --init gains -D u.txt
packed-factorizer -s in/dna.txt --sweep 0:3 -D u.txt -b b.txt --seed 5 --threads 2
packed-factorizer-serial -s in/grades.txt --sweep 1:3 -D u.txt --seed 1
packed-factorizer -s in/digits.txt -k 6 --thorough -D u.txt -b b.txt --seed 5 --rounds 2 --threads 3
packed-factorizer-serial -s in/digits.txt -k 4 -e --thorough --holdout 0.2 -D u.txt -b b.txt --seed 2 --rounds 1
packed-factorizer -s in/digits.txt --sweep 2:4 -D u.txt -b b.txt --seed 5 --threads 2
packed-factorizer -s in/grades.csv -k 2 -D u.txt --seed 1 --threads 1 --report r.json
packed-factorizer -s in/grades.csv -k 2 -D u.csv -b b.csv --seed 1 --threads 1
packed-factorizer -s in/grades.tsv -k 2 -D u.txt --seed 1 --threads 1
packed-factorizer -s in/grades.mtx -k 2 -b b.txt --seed 1 --threads 1
packed-factorizer -s in/grades.csv.gz -k 2 -D u.txt --seed 1 --threads 1 --levels 5
packed-factorizer -s in/dna.txt.gz -k 3 -D u.txt --seed 1 --threads 2 --rounds 2
packed-factorizer --format csv -s - -k 2 -D u.txt --seed 1 --threads 1 <in/grades.csv
packed-factorizer -s - -k 2 -D u.txt --seed 1 --threads 1 <in/grades.txt
packed-factorizer -s in/grades.txt -k 2 -D u.txt --seed 1 --threads 1 --report -
packed-factorizer -s in/grades.txt -k 2 -D u.txt --seed 1 --threads 1 --time-limit 0
packed-factorizer -s in/dna.txt -k 4 --thorough -D u.txt -b b.txt --seed 5 --rounds 2 --threads 3 --no-progress --time-limit 1000
packed-factorizer-serial -s in/digits.txt --sweep 2:4 -D u.txt --seed 5 --rounds 2 --no-progress --time-limit 1000
packed-factorizer -s in/dna.txt --basis-in in/grades-b.txt -D u.txt --threads 2
packed-factorizer -s in/grades.txt --basis-in in/grades-b.txt --thorough -D u.txt -b b.txt --threads 2 --time-limit 1000
packed-factorizer -s in/grades.txt -k 0 -D u.txt -b b.txt --seed 1 --threads 1
packed-factorizer -s in/digits.txt -k 3 --memory-limit 1K --threads 2
packed-factorizer -s in/bad-value.txt -k 1 -D u.txt
packed-factorizer -s in/truncated.txt -k 1 -D u.txt
packed-factorizer -s in/ragged.csv -k 1 -D u.txt
packed-factorizer -s in/missing.txt -k 1 -D u.txt
packed-factorizer -s in/grades.txt -k 9 -D u.txt
packed-factorizer -s in/grades.txt -k 2 -D - 
packed-factorizer -s in/grades.txt -k 2 -D u.txt -b u.txt
packed-factorizer -s in/grades.txt -k 2 -D in/grades.txt
packed-factorizer -s in/grades.txt -k 2 --threads 0
packed-factorizer -s in/grades.txt --sweep 3:1
packed-factorizer -s in/grades.txt
packed-factorizer -k 2 --bogus
packed-factorizer --help
packed-factorizer --version
packed-factorizer-serial -h
level-factorizer -s in/grades.txt -k 2 -D u.txt -b b.txt --seed 7 --threads 2
level-factorizer-serial -s in/dna.txt -k 6 -D u.txt -b b.txt --seed 7 --rounds 3 --report r.json
level-factorizer -s in/digits.txt -k 4 -D u.txt -b b.txt --seed 2 --rounds 2 --threads 3
level-factorizer -s in/grades.mtx -k 2 -D u.txt -b b.txt --seed 2 --threads 1
level-factorizer -s in/grades.txt -k 2
level-factorizer -s in/grades.txt -k 2 -D u.txt -b b.txt --thorough
level-factorizer --help
factorization-score -s in/grades.txt -D in/grades-u.txt -b in/grades-b.txt
factorization-score -s in/grades.txt -D in/grades-u.txt -b in/grades-b.txt --report r.json
factorization-score -s in/grades.txt -D in/grades-u.txt -b in/grades-b.txt --report -
factorization-score -s in/dna.txt -D in/dna-u.txt -b in/dna-b.txt
factorization-score -s in/truncated.txt -D in/grades-u.txt -b in/grades-b.txt
factorization-score -s in/dna.txt -D in/grades-u.txt -b in/grades-b.txt
factorization-score -s in/grades.txt -D in/grades-u.txt
factorization-score -s in/grades.csv -D in/grades-u.txt -b in/grades-b.txt
factorization-score -s in/grades.tsv -D in/grades-u.txt -b in/grades-b.txt
factorization-score -s in/grades.mtx -D in/grades-u.txt -b in/grades-b.txt
factorization-score -s in/grades.csv.gz -D in/grades-u.txt -b in/grades-b.txt --levels 4
factorization-score -s - -D in/grades-u.txt -b in/grades-b.txt <in/grades.txt
factorization-score --format csv -s - -D in/grades-u.txt -b in/grades-b.txt <in/grades.csv
factorization-score -s in/cut.txt.gz -D in/grades-u.txt -b in/grades-b.txt
packed-factorizer -s in/cut.txt.gz -k 2 -D u.txt --seed 1 --threads 1
level-factorizer -s in/cut.txt.gz -k 2 -D u.txt -b b.txt --seed 1 --threads 1
packed-factorizer -s in/zeros.csv.gz -k 1 --memory-limit 16M --threads 1
factorization-score --help
factorization-score --version
packed-factorizer -s in/grades.csv -k 2 -D u.txt --seed 1 --threads 1 --missing NA --report r.json
packed-factorizer -s in/grades-na.csv -k 2 -D u.txt -b b.txt --seed 1 --threads 1 --missing NA --report r.json
packed-factorizer -s in/grades.mtx --sweep 1:3 --seed 2 --threads 1 --unlisted missing --report r.json --sweep-table t.csv
packed-factorizer -s in/dna.txt --sweep 1:2 --seed 3 --threads 2 --holdout 0.2 --report r.json --sweep-table t.csv
factorization-score -s in/grades.csv -D in/grades-u.txt -b in/grades-b.txt --missing NA --report r.json
factorization-score -s in/grades-na.csv -D in/grades-u.txt -b in/grades-b.txt --missing NA --report r.json --reconstruction r.csv
factorization-score -s in/grades.mtx -D in/grades-u.txt -b in/grades-b.txt --unlisted missing --reconstruction r.out
factorization-score -s in/grades.txt -D in/grades-u.txt -b in/grades-b.txt --reconstruction in/grades.txt
factorization-score -s in/grades.txt -D in/grades-u.txt -b in/grades-b.txt --unlisted zero
EOF
)

# Result files to score, made once with the old programs.
"$oldBin/packed-factorizer-serial" -s "$work/in/grades.txt" -k 2 --seed 1 -D "$work/in/grades-u.txt" \
  -b "$work/in/grades-b.txt" >/dev/null
"$oldBin/packed-factorizer-serial" -s "$work/in/dna.txt" -k 5 --seed 1 --rounds 2 -D "$work/in/dna-u.txt" \
  -b "$work/in/dna-b.txt" >/dev/null

# A sweep table (a CSV file whose header has a "seconds" column) has that column of its data
# lines replaced too.
normalize() {
  local file=$1
  sed -E -e 's/("(seconds|elapsed_seconds|wall_seconds)": )[0-9.e+-]+/\1S/g' \
         -e 's/seconds=[0-9.e+-]+/seconds=S/g' "$file" |
    awk -F, -v OFS=, 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "seconds" && $1 == "k") column = i }
                      NR > 1 && column && $1 ~ /^[0-9]+$/ { $column = "S" } { print }'
}

# run BIN INDEX LINE SIDE: runs one case in its own directory and records what it did.
run() {
  local bin=$1 index=$2 line=$3 directory="$work/$4/$2"
  mkdir -p "$directory"
  ln -s "$work/in" "$directory/in"
  local words
  read -r -a words <<<"$line"
  local program=${words[0]} input=/dev/null
  local last=${words[${#words[@]}-1]}
  if [[ $last == "<"* ]]; then
    input=${last#<}
    unset 'words[${#words[@]}-1]'
  fi
  (cd "$directory" && exec "$bin/$program" "${words[@]:1}" <"$input" >stdout 2>stderr)
  echo $? >"$directory/status"
  rm "$directory/in"
  for file in "$directory"/*; do
    normalize "$file" >"$file.normalized" && mv "$file.normalized" "$file"
  done
}

numCases=0
numDifferent=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  numCases=$((numCases + 1))
  run "$oldBin" "$numCases" "$line" old
  run "$newBin" "$numCases" "$line" new
  if ! diff -r "$work/old/$numCases" "$work/new/$numCases" >"$work/diff" 2>&1; then
    numDifferent=$((numDifferent + 1))
    echo "DIFFERENT: $line"
    sed 's/^/    /' "$work/diff" | head -40
  fi
done <<<"$cases"
echo "$numCases cases, $numDifferent different"
[ "$numDifferent" -eq 0 ]
