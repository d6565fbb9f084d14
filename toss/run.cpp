// The start of an MVToss run: configuration, the two archiver templates, banner and setup lines.
// MVToss layer. The templates are checked before anything is touched; a template without "@" or "$"
// ends the run with exit code 4.
#include "toss/run.h"

#include "common/banner.h"
#include "common/runlog.h"
#include "platform/clock.h"
#include "platform/console.h"

#include <cstdio>

namespace {

constexpr int EXIT_BAD_TEMPLATE = 4;

// The four template checks, in the order they are made.
constexpr struct {
    // A pointer to member names the field, not its address, so the table can be constexpr and is
    // applied to the run's own configuration later. Both fields must be exactly char[41] to fit
    // this type.
    char (MsgConfig::*field)[41];
    char mark;
    const char* missing;
} TEMPLATE_CHECKS[] = {
    {.field = &MsgConfig::archiveCommand, .mark = '@', .missing = "\nMissing @ in archive command\n"},
    {.field = &MsgConfig::archiveCommand, .mark = '$', .missing = "\nMissing $ in archive command\n"},
    {.field = &MsgConfig::unarchiveCommand, .mark = '@', .missing = "\nMissing @ in de-archive command\n"},
    {.field = &MsgConfig::unarchiveCommand, .mark = '$', .missing = "\nMissing $ in de-archive command\n"},
};

// Prints an address line: the format takes zone, net, node, point and domain.
void print_address(const char* format, Int16 zone, Int16 net, Int16 node, Int16 point, const char (&domain)[21])
{
    // The casts hand the variadic printf the plain int that %d reads; the temporary string behind
    // c_str() lives until the call returns.
    std::printf(format, static_cast<int>(zone), static_cast<int>(net), static_cast<int>(node),
                static_cast<int>(point), text_get(domain).c_str());
}

} // namespace

// Cuts at the first of each mark; later ones stay in the text. "arj a @ $ -y" has "@" at 6 and "$"
// at 8, giving "arj a ", " " and " -y". With "$" first, `after` stops at "@" and `between` runs to
// the end.
ArchiveTemplate toss_cut_template(std::string_view command)
{
    // Both marks end the piece before them, as if each were overwritten by a NUL.
    std::size_t at = command.find('@');
    std::size_t dollar = command.find('$');
    auto piece = [&](std::size_t from, std::size_t stop) {
        // npos means the mark is absent, so its piece is empty. A mark that is the last character
        // gives `from` equal to the size, which substr accepts and answers with an empty string.
        if (from == std::string_view::npos || from > command.size())
            return std::string();
        return std::string(command.substr(from, stop == std::string_view::npos ? stop : stop - from));
    };
    ArchiveTemplate t;
    t.before = piece(0, std::min(at, dollar));
    t.between = piece(at == std::string_view::npos ? at : at + 1, dollar > at ? dollar : std::string_view::npos);
    t.after = piece(dollar == std::string_view::npos ? dollar : dollar + 1, at > dollar ? at : std::string_view::npos);
    return t;
}

int toss_start(TossRun& run)
{
    if (int rc = msgcfg_load(run.cfg))
        return rc;
    // Stops at the first missing mark, so one message at most is printed. Returning here leaves
    // the cursor visible, since it is hidden only further down.
    for (const auto& check : TEMPLATE_CHECKS) {
        if (text_get(run.cfg.*check.field).find(check.mark) == std::string::npos) {
            std::fputs(check.missing, stdout);
            std::fflush(stdout);
            return EXIT_BAD_TEMPLATE;
        }
    }
    // Both marks are known to be present by now, so the scanner and tosser can build commands by
    // joining the pieces around quoted paths.
    run.archiver = toss_cut_template(text_get(run.cfg.archiveCommand));
    run.dearchiver = toss_cut_template(text_get(run.cfg.unarchiveCommand));

    // toss_rate measures from here until scan_outbound restarts the clock for its own rate.
    run.startTime = clock_now();
    run.nArchives = run.nPackets = run.nMessages = 0;
    con_cursor_hide();
    print_banner("MVToss");
    const MsgConfig& c = run.cfg;
    std::printf("\n InBound Archives: %s", RCV_DIR);
    std::printf("\nOutBound Archives: %s", SEND_DIR);
    std::printf("\nMessages Base Dir: %s", MAIL_DIR);
    std::printf("\n   Work Directory: %s", WORK_DIR);
    std::printf("\n         Archiver: %s", run.archiver.before.c_str());
    std::printf("\n      De-Archiver: %s", run.dearchiver.before.c_str());
    print_address("\n     BOSS Address: %d:%d/%d.%d@%s", c.bossZone, c.bossNet, c.bossNode, c.bossPoint, c.bossDomain);
    print_address("\n     Your Address: %d:%d/%d.%d@%s\n", c.yourZone, c.yourNet, c.yourNode, c.yourPoint, c.yourDomain);
    std::fflush(stdout);
    return 0;
}

float toss_rate(const TossRun& run)
{
    std::int32_t elapsed = clock_now() - run.startTime;
    // Guards the division against a zero or negative span: 50 messages within the same second give
    // 50.00.
    if (elapsed < 1)
        elapsed = 1;
    return static_cast<float>(run.nMessages) / static_cast<float>(elapsed);
}

void toss_log_summary(const TossRun& run, int exit_code)
{
    if (!runlog_open(MESSAGE_LOG_FILE))
        return;
    // Builds " (NETMAIL 3, TEST 5)", in tag order because the map is sorted; it stays empty when
    // nothing was stored.
    std::string areas;
    for (const auto& [tag, n] : run.tossedPerArea)
        areas += (areas.empty() ? " (" : ", ") + tag + " " + std::to_string(n);
    if (!areas.empty())
        areas += ")";
    // nMessages means exported only after scan_outbound has reset it; before that it still holds
    // the tossed count.
    runlog_printf("MVToss: %d archives unpacked, %d packets, %d messages tossed%s, %d messages exported, "
                  "%d failures, exit %d",
                  run.nArchives, run.nPackets, run.nTossed, areas.c_str(), run.nMessages, run.nFailures, exit_code);
    runlog_close();
}
