# Sourced by the performance scripts (not run by itself).

# point_root DIR: lays out an empty point's root in DIR: the four directories and an all-zero
# MVMsg.Cfg, as a fresh configuration is.
point_root() {
    mkdir -p "$1"/{MAIL,SEND,RCV,WORK}
    head -c 512 /dev/zero > "$1/MVMsg.Cfg"
}
