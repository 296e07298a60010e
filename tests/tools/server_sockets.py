"""What the kernel says about a server's connections, seen from the same machine."""


def closed_mid_reply(port):
    """The server's connections on `port` that it closed with reply bytes still unsent (the
    kernel holds them in FIN-WAIT-1 while the client's window stays shut)."""
    fin_wait_1 = "04"
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                count += int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] == fin_wait_1
    return count
