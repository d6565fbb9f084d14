// Bench helper for MVToss: lays out a point's root, generates one large inbound packet or many local
// messages, and runs a program in the root, reporting its wall time and peak memory.
//   toss_gen root    <dir>                      MAIL SEND RCV WORK and an MVMsg.Cfg
//   toss_gen packet  <dir> <messages> <areas>   one packet of echomail in <dir>/RCV
//   toss_gen local   <dir> <messages> <areas>   unsent local echomail in <dir>/MAIL
//   toss_gen run     <dir> <program> <label> <messages>
#include "common/area.h"
#include "common/msgconfig.h"
#include "toss/packet.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

MsgConfig bench_config()
{
    MsgConfig c{};
    // The archivers are stand-ins that do nothing: the figures are MVToss's own.
    text_put(c.archiveCommand, "true @ $");
    text_put(c.unarchiveCommand, "true @ $");
    c.bossZone = 2, c.bossNet = 280, c.bossNode = 1, c.bossPoint = 0;
    c.yourZone = 2, c.yourNet = 280, c.yourNode = 1, c.yourPoint = 5;
    c.defaultMaxMessages = 32000, c.defaultMaxDays = 365;
    text_put(c.yourName, "JOHN DOE");
    return c;
}

// Tags that differ in their first 8 characters, so each has an area of its own.
std::string area_tag(int i) { return "ECHO" + std::to_string(i + 100) + ".BENCH"; }

// A body like a real echomail message: a few lines of text, tear line and origin.
std::string body(int i)
{
    std::string b;
    for (int line = 0; line < 6; ++line)
        b += "Line " + std::to_string(line) + " of message " + std::to_string(i) +
             ": the quick brown fox jumps over the lazy dog.\r";
    return b + "--- \r * Origin: A bench system (2:250/1)\r";
}

int make_root(const std::string& dir)
{
    for (const char* d : {"", "/MAIL", "/SEND", "/RCV", "/WORK"})
        ::mkdir((dir + d).c_str(), 0755);
    MsgConfig c = bench_config();
    FILE* f = std::fopen((dir + "/MVMsg.Cfg").c_str(), "wb");
    if (!f || std::fwrite(&c, sizeof c, 1, f) != 1 || std::fclose(f) != 0)
        return 1;
    return 0;
}

int make_packet(const std::string& dir, int n, int areas)
{
    MsgConfig c = bench_config();
    std::tm now{};
    PacketWriter w;
    if (!w.create(dir + "/RCV/00000001.Pkt", pkt_make_header(c, now)))
        return 1;
    for (int i = 0; i < n; ++i) {
        PackedMessageHeader ph{};
        ph.messageType = PKT_MESSAGE_TYPE;
        w.begin_message(ph, "05 Jan 94  08:53:04", "ALL", "SENDER " + std::to_string(i % 97),
                        "Re: Subject " + std::to_string(i % 1000));
        w.write_text("AREA:" + area_tag(i % areas) + "\r\1MSGID: 2:250/1 " + std::to_string(10000000 + i) +
                     "\r\1PID: Bench 1.0\r");
        w.write_text(body(i));
        w.write_text("SEEN-BY: 250/1 280/1\r\1PATH: 250/1\r");
        w.end_message();
        if (i % 1000 == 999 && !w.commit())
            return 1;
    }
    return w.close() ? 0 : 1;
}

int make_local(const std::string& dir, int n, int areas)
{
    MsgConfig c = bench_config();
    for (int a = 0; a < areas; ++a) {
        Area area;
        std::string path = dir + "/MAIL/" + area_name_for_tag(area_tag(a)) + ".Msg";
        if (!area_create(area, path, area_tag(a), c))
            return 1;
        for (int i = a; i < n; i += areas) {
            MessageHeader h{};
            text_put(h.fromName, "JOHN DOE");
            text_put(h.toName, "ALL");
            text_put(h.subject, "Subject " + std::to_string(i));
            h.written = h.arrived = 757760000 + i;
            if (!area_append(area, h, "", body(i), ""))
                return 1;
        }
        if (!area_close(area))
            return 1;
    }
    return 0;
}

int run(const std::string& dir, const std::string& program, const std::string& label, int n)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::execl(program.c_str(), program.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", program.c_str(), status);
        return 1;
    }
    double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::printf("%-40s %7d messages  %6.2f s %8.0f msg/s  (cpu %5.2f s %8.0f msg/s)  peak %5ld KB\n",
                label.c_str(), n, s, n / s, cpu, n / cpu, ru.ru_maxrss);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "root" && argc == 3)
        return make_root(argv[2]);
    if (cmd == "packet" && argc == 5)
        return make_packet(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (cmd == "local" && argc == 5)
        return make_local(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (cmd == "run" && argc == 6)
        return run(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    std::fprintf(stderr, "usage: toss_gen root|packet|local|run ...\n");
    return 2;
}
