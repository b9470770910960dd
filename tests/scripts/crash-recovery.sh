#!/usr/bin/env bash
# A pull cut off by a crash, then pulled again, leaves the attendance table a
# single clean pull of the same log leaves. Against a private MariaDB server
# and the simulated terminal on loopback:
#   1. the database server is killed (SIGKILL) while the pull merges; the
#      pull fails, the server is started again on its folder, a second pull
#      completes;
#   2. the terminal is killed (SIGKILL) while the pull reads its log; the pull
#      fails, the terminal is started again on its state file and port, a
#      second pull completes;
#   3. the terminal is killed while the pull merges what it read; the pull
#      ends as completed or as a terminal failed, and so does a second pull
#      with the terminal started again.
# Each ends with the table compared, row by row, with the clean pull's (the
# check columns ceklog2 and ceklog3 and the row id left out).
#
#   crash-recovery.sh RAVELIN RAVELIN_TERM
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: crash-recovery.sh RAVELIN RAVELIN_TERM" >&2
  exit 2
fi
ravelin=$(realpath "$1")
term=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
mariadb_ctl=$root/scripts/mariadb
[[ -x "$ravelin" && -x "$term" && -x "$mariadb_ctl" ]] || {
  echo "crash-recovery: $ravelin, $term or $mariadb_ctl is missing" >&2
  exit 2
}

employees=150
days=21
# The seconds the whole script may wait in all: it ends, and cleans up,
# before the test's timeout.
budget=720
# Every answer of the slow terminal waits this long, and a chunk of the log
# holds this many records: the read takes a few seconds.
slow_delay_ms=40
slow_chunk=100
# One general log record on the wire.
record_bytes=40
pull_limit=600 # seconds one pull may take (the sanitizer build is slow)

# The columns compared: all but the row id and the check columns, which a
# merge of the same punches again may fill differently.
columns="id_contact, tgl, id_shift, idtbPegawai, skpd, status, hadir, masuk, keluar, jadwal_masuk,
         jadwal_keluar, terlambat, pulang_awal, lembur, lokasi, lokasi_keluar, verifikasi"

work=$(mktemp -d /tmp/ravelin-recovery.XXXXXX)
: >"$work/pids"

# Every process started here is in $work/pids (scenarios run in subshells).
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  local pid deadline
  while read -r pid; do
    kill -TERM "$pid" 2>/dev/null || true
  done <"$work/pids"
  deadline=$((SECONDS + 15))
  while read -r pid; do
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done <"$work/pids"
  timeout 90 "$mariadb_ctl" stop "$work/db" >/dev/null 2>&1 || true
  # A server that would not stop is ours alone to kill.
  if [[ -s "$work/db/mariadbd.pid" ]]; then
    kill -KILL "$(<"$work/db/mariadbd.pid")" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

say() { echo "crash-recovery: $*"; }

budget_end=$((SECONDS + budget))
# A wait's limit in seconds: its own, or what is left of the budget.
within() {
  local left=$((budget_end - SECONDS))
  ((left > 1)) || left=1
  echo $(($1 < left ? $1 : left))
}

# SIGKILL to a child of this shell, reaped without the shell's notice of it.
kill_child() {
  { kill -KILL "$1" && wait "$1"; } 2>/dev/null || true
}
elapsed() { echo "$((SECONDS - $1)) s"; }

free_port() {
  local candidate
  for candidate in $(shuf -i 20000-40000 -n 50); do
    if ! ss -Htan "sport = :$candidate" | grep -q .; then
      echo "$candidate"
      return 0
    fi
  done
  echo "crash-recovery: no free port" >&2
  return 1
}

start_database() {
  local exports
  exports=$(timeout "$(within 300)" "$mariadb_ctl" start "$work/db" 2>>"$work/mariadb.log") || {
    say "the MariaDB server did not start:"
    tail -n 20 "$work/mariadb.log" "$work/db/error.log" 2>/dev/null || true
    return 1
  }
  eval "$exports"
  export RAVELIN_DB_PASSWORD=$RAVELIN_TEST_DB_PASSWORD
}

sql() {
  MYSQL_PWD="$RAVELIN_TEST_DB_PASSWORD" timeout 60 mariadb --no-defaults --protocol=tcp \
    -h "$RAVELIN_TEST_DB_HOST" -P "$RAVELIN_TEST_DB_PORT" -u "$RAVELIN_TEST_DB_USER" \
    --connect-timeout=5 --batch --skip-column-names "$@"
}

row_count() { sql "$1" -e "SELECT COUNT(*) FROM tbRwKehadiran"; }
# Rows of the log's days (today's are the roster's, made before any merge).
merged_days() { sql "$1" -e "SELECT COUNT(*) FROM tbRwKehadiran WHERE tgl < CURDATE()"; }

# A database holding the schema and the employees of units 101 and 102, the
# same in each, and nothing else.
new_database() {
  local name=$1 i unit sep
  sql -e "CREATE DATABASE $name CHARACTER SET utf8mb4"
  sql "$name" <"$root/tests/fixtures/attendance-schema.sql"
  {
    echo "INSERT INTO tbPegawai (idtbPegawai,idelektronik,skpd,kedudukanHukum,shift,m1,k1,m2,k2,m3,k3,m4,k4,m5,k5,m6,k6,m7,k7) VALUES"
    for ((i = 1; i <= employees; i++)); do
      unit=$((i <= employees / 2 ? 101 : 102))
      sep=$([[ $i -lt $employees ]] && echo "," || echo ";")
      echo "('P$(printf %04d "$i")',$i,$unit,'Aktif',1,'07:30','16:00','07:30','16:00','07:30','16:00','07:30','16:00','07:30','16:00',NULL,NULL,NULL,NULL)$sep"
    done
  } | sql "$name"
}

# Starts the simulated terminal on a copy of the seeded log (or on the state
# it already has) and sets term_pid once it listens.
start_terminal() {
  local state=$1 port=$2 attempt pid deadline
  shift 2
  [[ -f "$state" ]] || cp "$work/seeded.state" "$state"
  for attempt in 1 2 3; do
    RAVELIN_TERMINAL_PASSWORD=0 "$term" serve --state "$state" --listen 127.0.0.1 --port "$port" --machine 1 \
      "$@" </dev/null >>"$state.log" 2>&1 &
    pid=$!
    echo "$pid" >>"$work/pids"
    deadline=$((SECONDS + $(within 60)))
    while ((SECONDS < deadline)); do
      kill -0 "$pid" 2>/dev/null || break
      if ss -Hltn "sport = :$port" | grep -q .; then
        term_pid=$pid
        return 0
      fi
      sleep 0.1
    done
    kill_child "$pid"
    say "the terminal did not listen on port $port (attempt $attempt)"
    sleep 1
  done
  tail -n 5 "$state.log" || true
  return 1
}

pull_command() { # database terminal-port
  pull=("$ravelin" pull --mode all --terminal "127.0.0.1:$2" --machine 1 --skpd "101,102"
        --db-host "$RAVELIN_TEST_DB_HOST" --db-port "$RAVELIN_TEST_DB_PORT"
        --db-user "$RAVELIN_TEST_DB_USER" --db-name "$1")
}

# The lines of a pull's output that are not its progress.
summary() { grep -v -E '^(Memproses Data Absen|ID Pegawai|Progress)' "$1" | sed 's/^/    /' | tail -n 12; }

sanitizer_clean() {
  if grep -q -E "Sanitizer|runtime error:" "$1"; then
    say "the sanitizer reported in $(basename "$1"):"
    grep -A 20 -E "Sanitizer|runtime error:" "$1" | head -n 40
    return 1
  fi
}

# A pull run to its end; fails unless it exits 0.
pull_to_end() { # database terminal-port output
  local code=0
  pull_command "$1" "$2"
  timeout -k 10 "$(within "$pull_limit")" "${pull[@]}" >"$3" 2>&1 || code=$?
  sanitizer_clean "$3"
  if [[ $code -ne 0 ]]; then
    say "the pull into $1 exited $code:"
    summary "$3"
    return 1
  fi
}

# A pull started in the background; sets pull_pid.
pull_in_background() { # database terminal-port output
  pull_command "$1" "$2"
  "${pull[@]}" </dev/null >"$3" 2>&1 &
  pull_pid=$!
  pull_out=$3
  echo "$pull_pid" >>"$work/pids"
}

# Waits (bounded) for the background pull to end; sets pull_code.
wait_for_pull() {
  local deadline=$((SECONDS + $(within "$pull_limit")))
  while kill -0 "$pull_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.2; done
  if kill -0 "$pull_pid" 2>/dev/null; then
    say "the background pull did not end in time"
    kill_child "$pull_pid"
    return 1
  fi
  pull_code=0
  wait "$pull_pid" || pull_code=$?
}

dump() { # database file
  sql "$1" -e "SELECT $columns FROM tbRwKehadiran ORDER BY idtbPegawai, tgl, skpd, id_contact" >"$2"
}

# The table of $1 against the clean pull's, with the counts.
compare_with_clean() {
  local name=$1
  dump "$name" "$work/$name.rows"
  echo "    rows: clean $(wc -l <"$work/clean.rows"), $name $(wc -l <"$work/$name.rows")"
  if ! diff "$work/clean.rows" "$work/$name.rows" >"$work/$name.diff"; then
    say "the table of $name differs from the clean pull's (< clean, > $name):"
    head -n 40 "$work/$name.diff"
    return 1
  fi
  # Every punch is kept as merged, none waits for another pull.
  local waiting
  waiting=$(sql "$name" -e "SELECT COUNT(*) FROM ravelin_punch WHERE state = 'N'")
  if [[ $waiting -ne 0 ]]; then
    say "$waiting punches of $name are still kept as not merged"
    return 1
  fi
}

# Waits (bounded) while the background pull runs until the table of $1 holds
# $2 rows; sets rows. Fails when the pull ended first.
wait_for_rows() { # database rows
  local deadline=$((SECONDS + $(within "$pull_limit")))
  rows=0
  while ((SECONDS < deadline)) && kill -0 "$pull_pid" 2>/dev/null; do
    rows=$(row_count "$1")
    ((rows >= $2)) && return 0
    sleep 0.05
  done
  say "the merge did not reach $2 rows while the pull ran (rows: $rows); the pull's output:"
  summary "$pull_out"
  return 1
}

# The same for the bytes the terminal on port $1 has sent; sets sent.
wait_for_bytes() { # port bytes
  local deadline=$((SECONDS + $(within "$pull_limit")))
  sent=0
  while ((SECONDS < deadline)) && kill -0 "$pull_pid" 2>/dev/null; do
    sent=$(bytes_sent_by_terminal "$1")
    ((sent >= $2)) && return 0
    sleep 0.05
  done
  say "the terminal did not send $2 bytes of its log while the pull ran (sent: $sent); the pull's output:"
  summary "$pull_out"
  return 1
}

bytes_sent_by_terminal() { # port
  ss -Htin state established "sport = :$1" |
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^bytes_sent:/) n += substr($i, 12) } END { print n + 0 }'
}

scenario_database_killed() {
  local start=$SECONDS rows mariadbd_pid after_restart unmerged
  new_database dbkill
  pull_in_background dbkill "$port" "$work/dbkill-1.out"
  wait_for_rows dbkill $(((clean_rows + 2) / 3))
  mariadbd_pid=$(<"$work/db/mariadbd.pid")
  kill -KILL "$mariadbd_pid"
  echo "    database server killed with $rows of $clean_rows rows in the table"
  if ((rows >= clean_rows)); then
    say "the table was already whole at the kill: the pull was not cut off"
    return 1
  fi
  wait_for_pull
  sanitizer_clean "$work/dbkill-1.out"
  echo "    the cut-off pull exited $pull_code"
  if [[ $pull_code -eq 0 ]]; then
    say "the pull exited 0 although its database was killed:"
    summary "$work/dbkill-1.out"
    return 1
  fi
  for _ in $(seq 1 100); do
    kill -0 "$mariadbd_pid" 2>/dev/null || break
    sleep 0.1
  done
  start_database
  after_restart=$(row_count dbkill)
  unmerged=$(sql dbkill -e "SELECT COUNT(*) FROM ravelin_punch WHERE state = 'N'")
  echo "    server started again on 127.0.0.1:$RAVELIN_TEST_DB_PORT: $after_restart rows, $unmerged punches kept as not merged"
  pull_to_end dbkill "$port" "$work/dbkill-2.out"
  summary "$work/dbkill-2.out" | grep SELESAI || true
  compare_with_clean dbkill
  echo "    took $(elapsed "$start")"
  echo "killed at $rows of $clean_rows rows, $after_restart after the restart, $(row_count dbkill) after the second pull" >"$work/note"
}

scenario_terminal_killed() {
  local start=$SECONDS slow_port sent rows_after_cut
  new_database termkill
  slow_port=$(free_port)
  start_terminal "$work/termkill.state" "$slow_port" --delay-ms "$slow_delay_ms" --chunk-records "$slow_chunk"
  pull_in_background termkill "$slow_port" "$work/termkill-1.out"
  wait_for_bytes "$slow_port" $((clean_fetched * record_bytes / 3))
  kill_child "$term_pid"
  echo "    terminal killed with $sent of about $((clean_fetched * record_bytes)) bytes of its log sent"
  wait_for_pull
  sanitizer_clean "$work/termkill-1.out"
  rows_after_cut=$(row_count termkill)
  echo "    the cut-off pull exited $pull_code; $rows_after_cut rows, $(merged_days termkill) of days before today"
  if [[ $pull_code -ne 2 ]]; then
    say "the pull exited $pull_code, not 2 (terminal failed), after its terminal was killed:"
    summary "$work/termkill-1.out"
    return 1
  fi
  if grep -q "^Getting" "$work/termkill-1.out"; then
    say "the pull had read the whole log when its terminal was killed"
    return 1
  fi
  start_terminal "$work/termkill.state" "$slow_port" --delay-ms "$slow_delay_ms" --chunk-records "$slow_chunk"
  echo "    terminal started again on 127.0.0.1:$slow_port"
  pull_to_end termkill "$slow_port" "$work/termkill-2.out"
  summary "$work/termkill-2.out" | grep SELESAI || true
  compare_with_clean termkill
  echo "    took $(elapsed "$start")"
  echo "first pull exited $pull_code with $rows_after_cut rows, $(row_count termkill) of $clean_rows after the second" >"$work/note"
}

scenario_terminal_killed_in_merge() {
  local start=$SECONDS merge_port rows first_code
  new_database termmerge
  merge_port=$(free_port)
  start_terminal "$work/termmerge.state" "$merge_port"
  pull_in_background termmerge "$merge_port" "$work/termmerge-1.out"
  wait_for_rows termmerge $(((clean_rows + 2) / 3))
  kill_child "$term_pid"
  echo "    terminal killed with $rows of $clean_rows rows in the table"
  wait_for_pull
  sanitizer_clean "$work/termmerge-1.out"
  echo "    the pull exited $pull_code with $(row_count termmerge) rows in the table"
  # Its log read whole, the pull needs the terminal no more: it may end as
  # completed, or as a terminal failed, but not otherwise.
  if [[ $pull_code -ne 0 && $pull_code -ne 2 ]]; then
    say "the pull exited $pull_code after its terminal was killed during the merge:"
    summary "$work/termmerge-1.out"
    return 1
  fi
  first_code=$pull_code
  start_terminal "$work/termmerge.state" "$merge_port"
  echo "    terminal started again on 127.0.0.1:$merge_port"
  pull_to_end termmerge "$merge_port" "$work/termmerge-2.out"
  summary "$work/termmerge-2.out" | grep SELESAI || true
  compare_with_clean termmerge
  echo "    took $(elapsed "$start")"
  echo "killed at $rows of $clean_rows rows, first pull exited $first_code, $(row_count termmerge) rows after the second" >"$work/note"
}

# Prints a scenario's verdict from the exit code of its subshell.
failures=0
verdict() { # code title
  local note=""
  [[ -s "$work/note" ]] && note=" ($(<"$work/note"))"
  rm -f "$work/note"
  if [[ $1 -eq 0 ]]; then
    echo "PASS: $2$note"
  else
    echo "FAIL: $2"
    failures=$((failures + 1))
  fi
}

export QT_QPA_PLATFORM=offscreen
# Settings and status files of their own: the user's stay untouched.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export RAVELIN_STATE_DIR="$work/state" RAVELIN_INSTALL_SETTINGS="$work/install.ini"
export RAVELIN_TERMINAL_PASSWORD=0
mkdir -p "$XDG_CONFIG_HOME/KORV" "$XDG_DATA_HOME" "$RAVELIN_STATE_DIR"

total_start=$SECONDS
say "starting a private MariaDB server in $work/db"
if ! start_database; then
  echo "FAIL: no database server"
  exit 1
fi
cat >"$XDG_CONFIG_HOME/KORV/KORV.ini" <<INI
[ravelin]
IP=127.0.0.1
PORT=5005
SMSINFO=0
PWD=0
DEVICE=1
LOKASI=0
JAM1=07:30
JAM2=16:30
SKPD="101,102"
INI
cat >"$RAVELIN_INSTALL_SETTINGS" <<INI
[database]
host=$RAVELIN_TEST_DB_HOST
port=$RAVELIN_TEST_DB_PORT
user=$RAVELIN_TEST_DB_USER
name=clean
INI
chmod 600 "$RAVELIN_INSTALL_SETTINGS"

# Three weeks of punches that all lie before today.
"$term" seed --state "$work/seeded.state" --users "$employees" --days "$days" \
  --from "$(date -d "$((days + 1)) days ago" +%F)" --seed 11 >/dev/null

port=$(free_port)
start_terminal "$work/terminal.state" "$port"

say "the clean pull"
clean_start=$SECONDS
new_database clean
if ! pull_to_end clean "$port" "$work/clean.out"; then
  echo "FAIL: the clean pull"
  exit 1
fi
summary "$work/clean.out" | grep SELESAI || true
clean_fetched=$(grep -o 'SELESAI ([0-9]*' "$work/clean.out" | grep -o '[0-9]*$' || echo 0)
dump clean "$work/clean.rows"
clean_rows=$(wc -l <"$work/clean.rows")
echo "    $clean_fetched records, $clean_rows rows in $(elapsed "$clean_start")"
if ((clean_fetched < 1000 || clean_rows < 500)); then
  echo "FAIL: the clean pull gave too little to cut off ($clean_fetched records, $clean_rows rows)"
  exit 1
fi

# Each scenario runs in a subshell of its own, so that any failing command
# ends it (and only it).
say "database killed mid-pull"
set +e
(
  set -eE
  trap 'say "command failed at line $LINENO"' ERR
  scenario_database_killed
)
code=$?
set -e
verdict "$code" "database killed mid-pull"
# The server as the scenario left it (its port may have changed), or again.
if ! start_database; then
  echo "FAIL: no database server after the first scenario"
  exit 1
fi

say "terminal killed mid-transfer"
set +e
(
  set -eE
  trap 'say "command failed at line $LINENO"' ERR
  scenario_terminal_killed
)
code=$?
set -e
verdict "$code" "terminal killed mid-transfer"

say "terminal killed while the pull merges"
set +e
(
  set -eE
  trap 'say "command failed at line $LINENO"' ERR
  scenario_terminal_killed_in_merge
)
code=$?
set -e
verdict "$code" "terminal killed while the pull merges"

say "$failures failed, $(elapsed "$total_start") in all"
exit $((failures > 0))
