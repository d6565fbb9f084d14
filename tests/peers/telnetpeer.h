// The far end of a telnet call for the test peers: asks for binary transmission and
// suppress-go-ahead both ways at the start, refuses every other option, takes telnet commands out
// of what it receives and doubles 0xFF in what it sends. Written apart from the poller's network
// modem, so that a test with both ends catches a fault of either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class TelnetPeer {
public:
    static constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
    static constexpr std::uint8_t BINARY = 0, SGA = 3;

    // What the far end sends when the call is made.
    static std::string offer()
    {
        return std::string{char(IAC), char(DO), char(BINARY), char(IAC), char(WILL), char(BINARY),
                           char(IAC), char(WILL), char(SGA), char(IAC), char(DO), char(SGA)};
    }

    // Removes telnet commands from `len` received bytes in place; returns the data bytes left.
    // Answers wait in replies().
    std::size_t decode(std::uint8_t* buf, std::size_t len)
    {
        std::size_t out = 0;
        for (std::size_t i = 0; i < len; ++i) {
            if (state_ == DATA && binaryIn_) {
                // Plain data up to the next IAC moves as a whole.
                const void* ff = std::memchr(buf + i, IAC, len - i);
                std::size_t plain = ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - (buf + i)) : len - i;
                std::memmove(buf + out, buf + i, plain);
                out += plain;
                i += plain;
                if (i == len)
                    break;
            }
            std::uint8_t b = buf[i];
            if (state_ == CR_SEEN) {
                state_ = DATA;
                if (b == 0)
                    continue;
            }
            switch (state_) {
            case DATA:
                if (b == IAC)
                    state_ = COMMAND;
                else
                    buf[out++] = b;
                if (b == '\r' && !binaryIn_)
                    state_ = CR_SEEN;
                break;
            case COMMAND:
                if (b == IAC) {
                    buf[out++] = b;
                    state_ = DATA;
                } else if (b >= WILL) {
                    verb_ = b;
                    state_ = OPTION;
                } else {
                    state_ = b == SB ? SUB : DATA;
                }
                break;
            case OPTION:
                option(verb_, b);
                state_ = DATA;
                break;
            case SUB:
                if (b == IAC)
                    state_ = SUB_IAC;
                break;
            case SUB_IAC:
                state_ = b == SE ? DATA : SUB;
                break;
            default:
                break;
            }
        }
        return out;
    }

    // Data to send: 0xFF doubled.
    static std::string encode(const char* buf, std::size_t len)
    {
        std::string out;
        out.reserve(len + len / 64);
        for (const char* end = buf + len; buf < end;) {
            const char* ff = static_cast<const char*>(std::memchr(buf, IAC, static_cast<std::size_t>(end - buf)));
            const char* stop = ff ? ff + 1 : end;
            out.append(buf, stop);
            if (ff)
                out += static_cast<char>(IAC);
            buf = stop;
        }
        return out;
    }

    // Answers to send, taken once.
    std::string replies()
    {
        std::string r;
        r.swap(replies_);
        return r;
    }
    // What the other side agreed to: binary transmission to us and from us.
    bool binary_in() const { return binaryIn_; }
    bool binary_out() const { return binaryOut_; }

private:
    enum { DATA, CR_SEEN, COMMAND, OPTION, SUB, SUB_IAC };

    // Our requests went out first, so WILL and DO of the two options are their answers.
    void option(std::uint8_t verb, std::uint8_t opt)
    {
        bool known = opt == BINARY || opt == SGA;
        if (verb == WILL && !known)
            replies_ += std::string{char(IAC), char(DONT), char(opt)};
        else if (verb == DO && !known)
            replies_ += std::string{char(IAC), char(WONT), char(opt)};
        if (opt == BINARY && (verb == WILL || verb == WONT))
            binaryIn_ = verb == WILL;
        if (opt == BINARY && (verb == DO || verb == DONT))
            binaryOut_ = verb == DO;
    }

    int state_ = DATA;
    std::uint8_t verb_ = 0;
    bool binaryIn_ = false, binaryOut_ = false;
    std::string replies_;
};
