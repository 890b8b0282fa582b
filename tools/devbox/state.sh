# shellcheck shell=bash
# devbox: the state its parts share. Every variable that one part (or devbox itself) sets and another reads
# is declared here, with what it holds and its start value, and nowhere else at the top level; what a part
# alone uses stays in that part. scripts/check-shell checks devbox and its parts as one program
# (shellcheck -a), so a variable read but never set, or set but never read, fails the check.
# Sourced by tools/devbox/devbox.

# The box folder DIR and its state folder DIR/.box (set_dir).
dir=
state=

# The box's eth0 and the LAN host's address (namespaces.sh makes them).
readonly kBoxAddress=10.77.0.2
readonly kLanAddress=10.77.0.1

# The namespaces: how they are made, root or user (choose_ns_mode); the holder processes of the box and of
# the LAN host and their network namespaces (make_namespaces, saved in DIR/.box/ns and read by load_state);
# box_alive 1 when the saved box holder still runs.
ns_mode=
box_pid=
lan_pid=
box_net=
lan_net=
box_alive=0

# Start options (parse_start_option in services.sh) that the other parts read.
running_version=2.5.17 # --running-version
running_sequence=41    # --running-sequence
running_key=           # --running-key FILE: the running image signed with it
with_updater=1         # 0: --no-updater
settings_file=         # --settings FILE
settings_version=      # --settings-version
storage_seed=          # --storage SRC
syslog_protocol=       # --syslog udp|tcp
box_user=              # --user NAME, and its ids (make_box_user)
box_uid=
box_gid=

# The updater's exit status after svc_updater_stop; empty when no updater ran.
updater_status=

# The partitions' roles as the box's kernel command line gives them (read_roles in partitions.sh): the
# running one (header=) and the one an update is written into (fallback=). `devbox reboot` swaps them.
header_part=
fallback_part=
