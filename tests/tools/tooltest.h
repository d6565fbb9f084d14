// Helpers the maintenance tools' end-to-end tests share: console output, directory snapshots,
// raw record access and damaged fixture areas.
#pragma once

#include "tests/support/testroot.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

// The console output after the banner line.
inline std::string after_banner(const std::string& out)
{
    auto first = out.find('\n', 1);
    return first == std::string::npos ? "" : out.substr(first + 1);
}

// Every regular file under `dir` with its bytes.
inline std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().string()] = read_file(e.path().string());
    return files;
}

// The message header stored at `ofs` of an area file's bytes.
inline MessageHeader header_at(const std::string& file, std::int32_t ofs)
{
    MessageHeader h{};
    std::memcpy(&h, file.data() + ofs, sizeof h);
    return h;
}

inline void put_header_at(std::string& file, std::int32_t ofs, const MessageHeader& h)
{
    std::memcpy(file.data() + ofs, &h, sizeof h);
}

// Lays out a damaged area AREA (five messages of random lengths, some deleted) and a JUNK.Msg of
// garbage in `root`. The damage is chosen by `round`: a part length pointing far past the end of the
// file, a record cut in the middle, garbage over the records, index offsets outside the area file or
// into the middle of records, index records out of order.
inline void make_damaged_area(const TempRoot& root, int round, std::mt19937& rng)
{
    std::vector<FixtureMessage> msgs(5);
    for (auto& m : msgs) {
        m.text = std::string(rng() % 300, 't');
        m.flags = rng() % 3 == 0 ? MSG_DELETED : 0;
    }
    add_messages(root, "AREA", "AREA", msgs);
    std::string msg_path = root.area_path("AREA");
    std::string idx_path = root / "MAIL/AREA.To";
    std::string file = read_file(msg_path);
    std::string index = read_file(idx_path);
    auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
    };
    switch (round % 6) {
    case 0:
        file[128 + 180] = '\xFF';
        file[128 + 181] = '\xFF';
        break;
    case 1:
        file.resize(128 + rng() % (file.size() - 128));
        break;
    case 2:
        for (std::size_t i = 128 + rng() % 400; i < file.size(); i += 1 + rng() % 7)
            file[i] = static_cast<char>(rng());
        break;
    case 3:
        for (std::size_t r = 0; r + 40 <= index.size(); r += 40)
            if (rng() % 2)
                put32(index, r + 36, static_cast<std::uint32_t>(rng() % 3 ? file.size() - 100 + rng() % 200 : rng()));
        break;
    case 4:
        for (std::size_t r = 0; r + 40 <= index.size(); r += 40)
            put32(index, r + 36, static_cast<std::uint32_t>(128 + rng() % file.size()));
        break;
    default:
        if (index.size() >= 80)
            std::swap_ranges(index.begin(), index.begin() + 40, index.end() - 40);
        file[128 + 178] = '\x01';
        file[128 + 179] = '\xF0';
    }
    write_file(msg_path, file);
    write_file(idx_path, index);
    write_file(root / "MAIL/JUNK.Msg", std::string(rng() % 2000, '\xEE'));
}
