// The key decoder's state machine: ECMA-48's framing of escape and control sequences as terminals
// use it for keys, with the few departures they make from it.
#include "platform/terminal/key_decoder.h"

#include <utility>

#include "console/pc_key_map.h"
#include "console/pc_keys.h"

namespace brimtone {
namespace {

constexpr std::uint8_t kEsc = control_code::escape;
// Parameters are clamped here: no key needs more digits, and a flood of them cannot overflow.
constexpr std::uint32_t kParameterLimit = 100'000'000;

void append_digit(std::uint32_t& value, std::uint8_t digit)
{
    if (value < kParameterLimit)
        value = value * 10 + (digit - '0');
}

void push(std::optional<Key> key, std::vector<Key>& keys)
{
    if (key)
        keys.push_back(*key);
}

} // namespace

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, TimerClocks now, std::vector<Key>& keys,
                      std::vector<TerminalReply>& replies)
{
    flush_stale(now, keys);
    Output out{keys, replies};
    for (std::uint8_t byte : bytes)
        while (step(byte, out) == Step::again) {
        }
    if (!bytes.empty())
        last_byte_at_ = now;
}

void KeyDecoder::flush_stale(TimerClocks now, std::vector<Key>& keys)
{
    if (state_ == State::ground || now - last_byte_at_ < kEscapeTimeoutClocks)
        return;
    switch (state_) {
    case State::escape:
        keys.push_back(byte_key(kEsc));
        break;
    case State::escape_escape:
        keys.push_back(byte_key(kEsc));
        keys.push_back(byte_key(kEsc));
        break;
    case State::csi:
        // ESC [ alone is Alt+[, ESC O alone Alt+Shift+O; anything longer was a cut-off sequence.
        if (!csi_collected_ && !alt_prefix_)
            push(alt_character('['), keys);
        break;
    case State::ss3:
        if (!ss3_collected_ && !alt_prefix_)
            push(alt_character('O'), keys);
        break;
    case State::utf8:
        emit_utf8_bytes_as_themselves(keys);
        break;
    case State::ground:
    case State::linux_function:
    case State::mouse:
        break;
    }
    state_ = State::ground;
    alt_prefix_ = false;
}

std::optional<TimerClocks> KeyDecoder::stale_at() const
{
    if (state_ == State::ground)
        return std::nullopt;
    return last_byte_at_ + kEscapeTimeoutClocks;
}

KeyDecoder::Step KeyDecoder::step(std::uint8_t byte, Output& out)
{
    switch (state_) {
    case State::ground:
        return step_ground(byte, out);
    case State::escape:
    case State::escape_escape:
        return step_escape(byte, out);
    case State::csi:
        return step_csi(byte, out);
    case State::linux_function: {
        state_ = State::ground;
        const bool alt_prefix = std::exchange(alt_prefix_, false);
        if (byte < 0x40 || byte > 0x7E)
            return Step::again;
        push(linux_function_key(byte, alt_prefix), out.keys);
        return Step::consumed;
    }
    case State::ss3:
        return step_ss3(byte, out);
    case State::utf8:
        return step_utf8(byte, out);
    case State::mouse:
        if (--mouse_bytes_left_ == 0)
            state_ = State::ground;
        return Step::consumed;
    }
    return Step::consumed;
}

KeyDecoder::Step KeyDecoder::step_ground(std::uint8_t byte, Output& out)
{
    if (byte == kEsc) {
        state_ = State::escape;
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        state_ = State::utf8;
        utf8_bytes_[0] = byte;
        utf8_count_ = 1;
        utf8_needed_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    } else {
        // ASCII, or a byte that cannot start UTF-8: a Latin-1 terminal's character.
        out.keys.push_back(byte_key(byte));
    }
    return Step::consumed;
}

KeyDecoder::Step KeyDecoder::step_escape(std::uint8_t byte, Output& out)
{
    const bool after_two = state_ == State::escape_escape;
    if (byte == '[' || byte == 'O') {
        start_sequence(byte == '[' ? State::csi : State::ss3);
        alt_prefix_ = after_two;
        return Step::consumed;
    }
    if (after_two) {
        // No sequence follows: the first ESC was an Esc press of its own.
        out.keys.push_back(byte_key(kEsc));
        state_ = State::escape;
        return Step::again;
    }
    if (byte == kEsc) {
        state_ = State::escape_escape;
        return Step::consumed;
    }
    state_ = State::ground;
    if (byte >= 0x20 && byte <= 0x7E) {
        push(alt_character(byte), out.keys);
        return Step::consumed;
    }
    // A control or non-ASCII byte right after ESC is a key of its own, typed just after Esc.
    out.keys.push_back(byte_key(kEsc));
    return Step::again;
}

KeyDecoder::Step KeyDecoder::step_csi(std::uint8_t byte, Output& out)
{
    if (byte == '[' && !csi_collected_) {
        state_ = State::linux_function;
        return Step::consumed;
    }
    if (byte >= 0x30 && byte <= 0x3F) {
        const bool first = !csi_collected_;
        csi_collected_ = true;
        SequenceParameter& parameter = parameters_[parameter_index_];
        std::uint8_t& sub_index = sub_indices_[parameter_index_];
        if (byte <= '9') {
            // Numbers past the room are skipped, not run into the last one kept.
            if (sub_index == 0 && !csi_too_many_)
                append_digit(parameter.value, byte);
            else if (sub_index == 1 && !csi_too_many_)
                append_digit(parameter.sub, byte);
        } else if (byte == ';') {
            if (parameter_index_ + 1 < kMaxParameters)
                ++parameter_index_;
            else
                csi_too_many_ = true;
        } else if (byte == ':') {
            if (sub_index < 2)
                ++sub_index;
        } else if (first && (byte == '?' || byte == '>')) {
            csi_marker_ = byte;
        } else {
            csi_private_ = true;
        }
        return Step::consumed;
    }
    if (byte >= 0x20 && byte <= 0x2F) {
        // rxvt ends its Shift-modified keys with '$', which is otherwise an intermediate byte.
        if (byte == '$' && csi_marker_ == 0 && !csi_private_ && !csi_intermediate_) {
            dispatch_csi(byte, out);
            return Step::consumed;
        }
        csi_collected_ = true;
        csi_intermediate_ = true;
        return Step::consumed;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        dispatch_csi(byte, out);
        return Step::consumed;
    }
    // Any other byte cuts the sequence off: it is dropped, and the byte is read afresh.
    state_ = State::ground;
    alt_prefix_ = false;
    return Step::again;
}

void KeyDecoder::dispatch_csi(std::uint8_t final_byte, Output& out)
{
    state_ = State::ground;
    const bool alt_prefix = std::exchange(alt_prefix_, false);
    if (csi_private_ || csi_intermediate_)
        return;
    if (csi_marker_ != 0) {
        dispatch_reply(final_byte, out);
        return;
    }
    if (csi_too_many_)
        return;
    const std::size_t count = csi_collected_ ? parameter_index_ + 1 : 0;
    if (final_byte == 'M' && count == 0) {
        state_ = State::mouse;
        mouse_bytes_left_ = 3;
        return;
    }
    push(csi_key(final_byte, std::span(parameters_.data(), count), alt_prefix), out.keys);
}

// A reply keeps its first numbers however many follow: a terminal lists all it can do in one.
void KeyDecoder::dispatch_reply(std::uint8_t final_byte, Output& out) const
{
    TerminalReply reply;
    reply.marker = static_cast<char>(csi_marker_);
    reply.final_byte = static_cast<char>(final_byte);
    reply.parameter_count = parameter_index_ + 1;
    for (std::size_t i = 0; i < reply.parameter_count; ++i)
        reply.parameters[i] = parameters_[i].value;
    out.replies.push_back(reply);
}

KeyDecoder::Step KeyDecoder::step_ss3(std::uint8_t byte, Output& out)
{
    if (byte >= '0' && byte <= '9') {
        ss3_collected_ = true;
        append_digit(ss3_modifier_, byte);
        return Step::consumed;
    }
    if (byte == ';') {
        ss3_collected_ = true;
        ss3_modifier_ = 0;
        return Step::consumed;
    }
    const bool alt_prefix = std::exchange(alt_prefix_, false);
    state_ = State::ground;
    if (byte >= 0x40 && byte <= 0x7E) {
        push(ss3_key(byte, ss3_modifier_, alt_prefix), out.keys);
        return Step::consumed;
    }
    // ESC O with no final after it was Alt+Shift+O.
    if (!ss3_collected_ && !alt_prefix)
        push(alt_character('O'), out.keys);
    return Step::again;
}

KeyDecoder::Step KeyDecoder::step_utf8(std::uint8_t byte, Output& out)
{
    bool fits = (byte & 0xC0) == 0x80;
    if (fits && utf8_count_ == 1) {
        // The second byte also rules out overlong forms, surrogates and code points past U+10FFFF.
        switch (utf8_bytes_[0]) {
        case 0xE0:
            fits = byte >= 0xA0;
            break;
        case 0xED:
            fits = byte <= 0x9F;
            break;
        case 0xF0:
            fits = byte >= 0x90;
            break;
        case 0xF4:
            fits = byte <= 0x8F;
            break;
        default:
            break;
        }
    }
    if (!fits) {
        emit_utf8_bytes_as_themselves(out.keys);
        state_ = State::ground;
        return Step::again;
    }
    utf8_bytes_[utf8_count_++] = byte;
    if (utf8_count_ <= utf8_needed_)
        return Step::consumed;

    state_ = State::ground;
    const std::uint8_t lead_mask = utf8_needed_ == 1 ? 0x1F : utf8_needed_ == 2 ? 0x0F : 0x07;
    char32_t code_point = utf8_bytes_[0] & lead_mask;
    for (std::uint8_t i = 1; i < utf8_count_; ++i)
        code_point = (code_point << 6) | (utf8_bytes_[i] & 0x3Fu);
    push(unicode_key(code_point), out.keys);
    return Step::consumed;
}

void KeyDecoder::start_sequence(State state)
{
    state_ = state;
    parameters_ = {};
    sub_indices_ = {};
    parameter_index_ = 0;
    csi_collected_ = false;
    csi_marker_ = 0;
    csi_private_ = false;
    csi_intermediate_ = false;
    csi_too_many_ = false;
    ss3_modifier_ = 0;
    ss3_collected_ = false;
}

// Bytes that do not make a character are a Latin-1 terminal's characters, one each.
void KeyDecoder::emit_utf8_bytes_as_themselves(std::vector<Key>& keys)
{
    for (std::uint8_t i = 0; i < utf8_count_; ++i)
        keys.push_back(byte_key(utf8_bytes_[i]));
    utf8_count_ = 0;
}

} // namespace brimtone
