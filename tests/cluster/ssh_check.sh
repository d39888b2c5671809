#!/usr/bin/env bash
# Runs the README's GNU parallel recipe over ssh for real: an sshd of its own on
# 127.0.0.1 at a free port, with a host key and a user key made here, and two
# host names (node1, node2) that both lead to it through a generated ssh config,
# so ~/.ssh is neither read nor written. The merged lines must equal one
# ovalface-cli process over the whole list, and the remote side must have run.
# sshd is stopped by its pid on the way out, also after a failure.
# Exits 77 (skipped) when not root or ssh, sshd or GNU parallel is missing.
# Usage: tests/cluster/ssh_check.sh OVALFACE_CLI
set -uo pipefail
cli=$(realpath "$1")
samples=$(realpath "$(dirname "$0")/../../samples")
export PATH="$PATH:/usr/sbin:/sbin"

[ "$(id -u)" -eq 0 ] || { echo "skipped: sshd must run as root to log a user in"; exit 77; }
for tool in sshd ssh ssh-keygen parallel; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
sshd_path=$(command -v sshd)  # sshd wants to be started by its full path

work=$(mktemp -d /tmp/ovalface-ssh.XXXXXX)
sshd_pid=""
made_privsep=""
cleanup() {
  local status=$?
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$sshd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null
  fi
  [ -n "$made_privsep" ] && rmdir "$made_privsep" 2>/dev/null
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -f "$work/sshd.log" ]; then
    echo "--- last lines of the sshd log"
    tail -n 20 "$work/sshd.log"
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() { echo "FAIL: $*"; exit 1; }

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=$((20000 + RANDOM % 30000))
until port_free "$port"; do port=$((20000 + RANDOM % 30000)); done

# sshd running as root insists on its privilege separation folder (Debian's
# service makes it at start; absent in a bare container). Removed again after.
privsep=/run/sshd
if [ ! -d "$privsep" ]; then
  mkdir -m 755 "$privsep" || fail "cannot make $privsep"
  made_privsep=$privsep
fi

ssh-keygen -q -t ed25519 -N '' -C ovalface-host -f "$work/host_key" || fail "ssh-keygen failed"
ssh-keygen -q -t ed25519 -N '' -C ovalface-user -f "$work/user_key" || fail "ssh-keygen failed"
cp "$work/user_key.pub" "$work/authorized_keys"
echo "ovalface-test $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/known_hosts"

cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
AllowUsers root
X11Forwarding no
AllowTcpForwarding no
LogLevel VERBOSE
EOF
cat >"$work/ssh_config" <<EOF
Host node1 node2
  HostName 127.0.0.1
  Port $port
  User root
  HostKeyAlias ovalface-test
  IdentityFile $work/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
  ControlPath none
  LogLevel ERROR
Host *
  ProxyCommand none
EOF
"$sshd_path" -t -f "$work/sshd_config" || fail "sshd refuses the configuration"
"$sshd_path" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
# ssh with its own config, for parallel as well; HOME keeps both tools' own
# folders (~/.ssh, ~/.parallel) out of the user's home.
export PARALLEL_SSH="ssh -F $work/ssh_config"
export HOME=$work/home
mkdir "$HOME"
up=""
for _ in $(seq 100); do
  $PARALLEL_SSH node1 true 2>/dev/null && { up=1; break; }
  kill -0 "$sshd_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$up" ] || fail "cannot log in over ssh: $($PARALLEL_SSH node1 true 2>&1)"

# The pictures: the sample, four of its maps and a larger one, a picture that
# fails; the list repeats names. The folder's name has a space, for --workdir.
run="$work/run dir"
mkdir "$run"
cd "$run" || exit 1
face=$samples/astronaut_face_320x240.bmp
"$cli" convert "$face" -o a.bmp >/dev/null || fail "convert failed"
for map in edges bw hsv crcb; do "$cli" "$map" "$face" -o "$map.bmp" >/dev/null || fail "$map failed"; done
"$cli" convert "$samples/astronaut_512x512.bmp" -o "large one.bmp" >/dev/null || fail "convert failed"
echo "not a picture" >broken.bmp
printf '%s\n' a.bmp edges.bmp "large one.bmp" bw.bmp broken.bmp hsv.bmp crcb.bmp \
  edges.bmp a.bmp bw.bmp "large one.bmp" crcb.bmp hsv.bmp a.bmp >list.txt

"$cli" detect --min 16 --max 20 --from list.txt >one.jsonl 2>one.err
[ "$(wc -l <one.jsonl)" -eq 13 ] || fail "one process printed $(wc -l <one.jsonl) lines, expected 13"

# name | --sshlogin
cases=(
  "the README's logins, remote and this machine|2/root@node1,2/node2,:"
  "remote machines only|1/node1,3/root@node2"
)
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name logins <<<"$entry"
  started=$SECONDS
  before=$(grep -c 'Accepted publickey' "$work/sshd.log")
  timeout 60 parallel --will-cite --pipe-part -a list.txt --block -1 --keep-order \
    --sshlogin "$logins" --workdir "$PWD" \
    "$cli" detect --min 16 --max 20 --from - >merged.jsonl 2>merged.err
  status=$?
  logins_seen=$(($(grep -c 'Accepted publickey' "$work/sshd.log") - before))
  problems=()
  # parallel's exit status counts the blocks that had a failed picture.
  [ "$status" -eq 1 ] || problems+=("parallel's exit status $status, expected 1")
  cmp -s merged.jsonl one.jsonl || problems+=("merged lines differ from one process:
$(diff merged.jsonl one.jsonl | head -n 20)")
  grep -qxF "broken.bmp: Bitmap image is not valid" merged.err ||
    problems+=("no failure line for broken.bmp: $(head -n 5 merged.err)")
  [ "$logins_seen" -gt 0 ] || problems+=("no block ran over ssh")
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    printf 'FAIL: %s (--sshlogin %s):\n' "$name" "$logins"
    printf '  %s\n' "${problems[@]}"
  else
    echo "ok: $name (--sshlogin $logins), $logins_seen ssh logins, $((SECONDS - started)) s"
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "the ssh recipe matches one process"
