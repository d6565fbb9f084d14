// Mail packets: building the header and the DateTime of outbound messages, and the streaming reader
// and writer of packet files.
// MVToss layer, on the platform's buffered file I/O. A packet is never loaded whole: the reader holds
// one buffer and one message, the writer the messages since its last commit. Inbound packets are
// not validated (type, password and addresses are ignored); every string is bounded, so a damaged
// packet cannot overrun anything, and a packet cut short ends after whatever was read.
#include "toss/packet.h"

#include "platform/clock.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::uint8_t END_OF_PACKET[2] = {0, 0};

} // namespace

PacketHeader pkt_make_header(const MsgConfig& cfg, const std::tm& now)
{
    PacketHeader h{};
    h.origNode = cfg.yourNode;
    h.destNode = cfg.bossNode;
    h.year = static_cast<std::int16_t>(now.tm_year + 1900);
    h.month = static_cast<std::int16_t>(now.tm_mon);
    h.day = static_cast<std::int16_t>(now.tm_mday);
    h.hour = static_cast<std::int16_t>(now.tm_hour);
    h.minute = static_cast<std::int16_t>(now.tm_min);
    h.second = static_cast<std::int16_t>(now.tm_sec);
    h.packetType = PKT_TYPE_2;
    h.origNet = cfg.yourNet;
    h.destNet = cfg.bossNet;
    h.origZoneCopy = cfg.yourZone;
    h.destZoneCopy = cfg.bossZone;
    h.capabilitySwapped = static_cast<std::uint16_t>(PKT_CAPABILITY_2PLUS << 8);
    h.capabilityWord = PKT_CAPABILITY_2PLUS;
    h.origZone = cfg.yourZone;
    h.destZone = cfg.bossZone;
    h.origPoint = cfg.yourPoint;
    h.destPoint = cfg.bossPoint;
    return h;
}

std::string pkt_datetime(std::int32_t written)
{
    std::tm t = clock_local(written);
    char s[32];
    std::snprintf(s, sizeof s, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday, PKT_MONTHS[t.tm_mon], t.tm_year % 100,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return s;
}

std::string pkt_file_name(const std::tm& now)
{
    char s[32];
    std::snprintf(s, sizeof s, "%02x%02x%02x%02x.Pkt", now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    return s;
}

bool PacketReader::read_header(PacketHeader& h)
{
    std::memset(&h, 0, sizeof h);
    return reader_.read(&h, sizeof h) == sizeof h;
}

bool PacketReader::next(PacketMessage& m, std::size_t text_max)
{
    PackedMessageHeader ph;
    if (reader_.read(&ph, sizeof ph) != sizeof ph)
        return false;
    // Each string runs to its NUL; once the file has ended, the rest stay empty. The text is read
    // one byte over its limit to learn whether it had more.
    bool more = reader_.read_until(0, m.dateTime, PKT_DATETIME_MAX);
    if (!more)
        m.toName.clear();
    else
        more = reader_.read_until(0, m.toName, PKT_NAME_MAX);
    if (!more)
        m.fromName.clear();
    else
        more = reader_.read_until(0, m.fromName, PKT_NAME_MAX);
    if (!more)
        m.subject.clear();
    else
        more = reader_.read_until(0, m.subject, PKT_SUBJECT_MAX);
    if (!more)
        m.text.clear();
    else
        more = reader_.read_until(0, m.text, text_max + 1);
    m.cutShort = !more;
    m.textCut = m.text.size() > text_max;
    if (m.textCut)
        m.text.resize(text_max);
    return true;
}

bool PacketWriter::create(const std::string& path, const PacketHeader& h)
{
    fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    buf_.clear();
    nBegun_ = nCommitted_ = 0;
    committed_ = 0;
    failed_ = false;
    if (!fd_.valid())
        return false;
    put(&h, sizeof h);
    if (!commit()) {
        fd_.reset();
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

void PacketWriter::begin_message(const PackedMessageHeader& h, std::string_view date_time, std::string_view to_name,
                                 std::string_view from_name, std::string_view subject)
{
    ++nBegun_;
    put(&h, sizeof h);
    for (std::string_view s : {date_time, to_name, from_name, subject}) {
        put(s.data(), s.size());
        put("", 1);
    }
}

void PacketWriter::write_text(std::string_view bytes) { put(bytes.data(), bytes.size()); }

void PacketWriter::end_message() { put("", 1); }

void PacketWriter::put(const void* p, std::size_t len) { buf_.append(static_cast<const char*>(p), len); }

bool PacketWriter::commit()
{
    if (!fd_.valid())
        return false;
    if (!failed_ && !buf_.empty() && !file_write_at(fd_.get(), committed_, buf_.data(), buf_.size()))
        failed_ = true;
    if (failed_) {
        (void)::ftruncate(fd_.get(), committed_);
        buf_.clear();
        nBegun_ = 0;
        return false;
    }
    committed_ += static_cast<std::int64_t>(buf_.size());
    buf_.clear();
    nCommitted_ += std::exchange(nBegun_, 0);
    return true;
}

bool PacketWriter::close()
{
    if (!fd_.valid())
        return false;
    bool ok = commit();
    ok = file_write_at(fd_.get(), committed_, END_OF_PACKET, sizeof END_OF_PACKET) && ok;
    return fd_.reset() && ok;
}

PacketTail pkt_end_after_whole_messages(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR));
    if (!fd.valid())
        return PacketTail::Whole;
    PacketReader reader(fd.get());
    PacketHeader h;
    std::int64_t whole_end = reader.read_header(h) ? reader.tell() : 0;
    int messages = 0;
    PacketMessage m;
    while (reader.next(m, 0) && !m.cutShort) {
        whole_end = reader.tell();
        ++messages;
    }
    struct stat st {};
    std::uint8_t tail[sizeof END_OF_PACKET] = {1, 1};
    if (::fstat(fd.get(), &st) == 0 && st.st_size == whole_end + std::int64_t{sizeof tail} &&
        file_read_at(fd.get(), whole_end, tail, sizeof tail) == sizeof tail &&
        std::memcmp(tail, END_OF_PACKET, sizeof tail) == 0)
        return PacketTail::Whole;
    if (messages == 0) {
        fd.reset();
        ::unlink(path.c_str());
        return PacketTail::Removed;
    }
    if (::ftruncate(fd.get(), whole_end) != 0 ||
        !file_write_at(fd.get(), whole_end, END_OF_PACKET, sizeof END_OF_PACKET))
        return PacketTail::Unmended;
    return PacketTail::Mended;
}
