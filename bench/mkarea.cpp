// mkarea: writes a large message area for the performance scripts.
//   mkarea AREA.Msg COUNT [SEED [DELETED_EVERY]]
// Messages get mixed sizes (mostly short texts, some long ones, kludges and SEEN-BY lines like
// tossed echomail); every DELETED_EVERY-th message is flagged deleted (0: none). The index is
// written beside the area as the appends would.
#include "common/area.h"
#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkarea AREA.Msg COUNT [SEED [DELETED_EVERY]]\n");
        return 2;
    }
    std::string path = argv[1];
    long count = std::atol(argv[2]);
    std::mt19937 rng(argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 1u);
    long deleted_every = argc > 4 ? std::atol(argv[4]) : 0;

    MsgConfig cfg{};
    Area area;
    if (!area_create(area, path, "BENCH.ECHO", cfg)) {
        std::perror(path.c_str());
        return 1;
    }
    const std::string words[] = {"point ", "boss ", "packet ", "mail ", "area ", "reply ", "thread ", "node "};
    std::int32_t now = clock_now();
    for (long i = 0; i < count; ++i) {
        MessageHeader h{};
        text_put(h.fromName, "Sender " + std::to_string(i % 97));
        text_put(h.toName, i % 13 ? "All" : "JOHN DOE");
        text_put(h.subject, "Subject " + std::to_string(i % 501));
        h.written = now - static_cast<std::int32_t>(count - i) * 60;
        h.arrived = h.written;
        h.origZone = 2;
        h.origNet = 280;
        h.origNode = static_cast<std::int16_t>(i % 300);
        h.msgFlags = deleted_every > 0 && i % deleted_every == 0 ? MSG_DELETED : MSG_SENT;
        // Mostly a few hundred bytes, one in twenty several kilobytes.
        std::size_t text_len = rng() % 20 == 0 ? 2000 + rng() % 8000 : 80 + rng() % 900;
        std::string text;
        while (text.size() < text_len)
            text += words[rng() % 8] + (rng() % 12 == 0 ? "\r" : "");
        std::string kludges = "\1MSGID: 2:280/" + std::to_string(i % 300) + " " + std::to_string(i) + "\r\1PID: BENCH";
        std::string seen_by = "SEEN-BY: 280/1 2 3 4 5\r\1PATH: 280/1";
        if (!area_append(area, h, kludges, text, seen_by)) {
            std::perror("append");
            return 1;
        }
    }
    return area_close(area) ? 0 : 1;
}
