#!/usr/bin/env bash
# Seeds the fuzz corpora from real traffic: runs `drivetown demo --record-traffic`, then
# splits the recorded requests and answers into fuzz/corpus/<target>/ (recorded-* files; the
# hand-* files stay). Credentials in the server's seeds are replaced by those of the account
# the server target signs in at start-up, so the seeds reach the room requests and reports.
#   fuzz/seed-corpus.sh [path to the drivetown binary] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="${1:-$here/../build/release/src/app/drivetown}"
seconds="${2:-12}"
[[ -x "$binary" ]] || { echo "no drivetown binary at $binary (build it, or pass its path)" >&2; exit 1; }

traffic="$(mktemp -d "${TMPDIR:-/tmp}/drivetown-traffic-XXXXXX")"
trap 'rm -rf "$traffic"' EXIT
"$binary" demo --clients 3 --seconds "$seconds" --record-traffic "$traffic/recorded" >/dev/null

python3 - "$traffic/recorded" "$here/corpus" <<'PY'
import hashlib, pathlib, re, sys

recorded, corpus = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
LOGIN, USER_ID, PASSWORD, NICKNAME = "QWERTYUIOP123456", "1", "0123456789abcdef0123456789abcdef", "fuzzbot"
PER_TARGET = 30
SCRIPTS = {"setuper.php": b"1", "usercontroller.php": b"2", "roomcontroller.php": b"3"}

seeds = {}
def add(target, data):
    seeds.setdefault(target, {})[hashlib.sha1(data).hexdigest()[:16]] = data

def own_credentials(body):
    body = re.sub(rb"(^|&)Login=[^&]*", rb"\1Login=" + LOGIN.encode(), body)
    body = re.sub(rb"(^|&)UserID=[^&]*", rb"\1UserID=" + USER_ID.encode(), body)
    body = re.sub(rb"(^|&)Password=[^&]*", rb"\1Password=" + PASSWORD.encode(), body)
    # a report's profile starts with the nickname, which must be the account's
    return re.sub(rb"(^|&)ONLINEDATA=[^%&]*", rb"\1ONLINEDATA=" + NICKNAME.encode(), body)

nicknames, session = [], []
for request in sorted(recorded.glob("*-request.txt")):
    url, _, body = request.read_bytes().partition(b"\n")
    script = SCRIPTS.get(url.decode().rsplit("/", 1)[-1], b"9")
    add("form_body", body)
    line = script + own_credentials(body)
    add("server_requests", line)
    if b"Request=JoinRoom" in body or b"Request=UpdateUserONLINE" in body:
        session.append(line)
    answer_file = request.with_name(request.name.replace("-request", "-answer"))
    if not answer_file.exists():
        continue
    answer = answer_file.read_bytes()
    name, _, payload = answer.partition(b"?")
    if name == b"Config":
        add("config_answer", answer)
    elif name == b"Auth":
        add("sign_in_answer", answer)
        parts = payload.split(b"|")
        if len(parts) > 2:
            nicknames.append(parts[2])
    elif name == b"JoinRoom":
        add("join_answer", answer)
    elif name == b"GetRoomDataONLINE":
        add("room_data", payload)
        add("tick_codec", b"\x01" + payload)
        # one player's entry alone, and its ticks read as yaw-only ticks
        add("room_data", payload.split(b"#")[0])
        add("tick_codec", b"\x00" + payload.split(b"#")[0])

# A join and the reports after it, as one input: the server target reads one request a line.
for start in range(0, len(session), 4):
    add("server_requests", b"\n".join(session[start:start + 4]))
# Room lists of the players the demo signed in; the first byte picks "RoomsOnline" or "GetRooms".
for count in range(len(nicknames) + 1):
    players = b"|".join(nicknames[:count])
    for pick, name in ((b"\x00", b"RoomsOnline"), (b"\x01", b"GetRooms")):
        add("room_list", pick + name + b"?3.City/" + players + b"&1.Menu/&4.Chaos/" + players[:1])

for target, found in seeds.items():
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("recorded-*"):
        old.unlink()
    chosen = sorted(found.items())
    step = max(1, len(chosen) // PER_TARGET)
    for key, data in chosen[::step][:PER_TARGET]:
        (folder / f"recorded-{key}").write_bytes(data)
    print(f"{target}: {min(len(chosen[::step]), PER_TARGET)} of {len(chosen)} recorded seeds")
PY
