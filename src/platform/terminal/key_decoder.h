// Frames the bytes a terminal sends into keys and replies: a pure state machine, fed bytes with
// the time they arrived. It tells characters, UTF-8, escape and control sequences apart and asks
// the keymap which PC key each one is; the terminal's replies to queries come in the same stream
// and are handed out beside the keys. A key whose bytes are only partly in (a lone Esc, a
// sequence split across reads) waits until the rest arrives or its escape time runs out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "console/key_input.h"
#include "console/timer_clock.h"
#include "platform/terminal/keymap.h"

namespace brimtone {

// A terminal's answer to a query: ESC [, a marker ('?' or '>'), numbers and a final byte, as in
// ESC [ ? 1 u (the kitty keyboard protocol's flags) or ESC [ ? 62 ; 22 c (the device attributes).
struct TerminalReply {
    static constexpr std::size_t kMaxParameters = 4;

    char marker = 0;
    char final_byte = 0;
    // The first numbers, as many as there is room for; an empty one counts as 0.
    std::array<std::uint32_t, kMaxParameters> parameters{};
    std::size_t parameter_count = 0;

    friend bool operator==(const TerminalReply&, const TerminalReply&) = default;
};

class KeyDecoder {
public:
    // A terminal writes a sequence in one go, so bytes of one key that straggle in later than this
    // come from a separate key press. Short enough that a lone Esc feels immediate, long enough for a
    // sequence split by a busy system or a remote link.
    static constexpr TimerClocks kEscapeTimeoutClocks = kTimerHz * 35 / 1000;

    // Decodes `bytes`, which arrived at `now`, appending every key and reply they complete. Bytes
    // left over from an earlier feed that have gone stale by `now` are settled first.
    void feed(std::span<const std::uint8_t> bytes, TimerClocks now, std::vector<Key>& keys,
              std::vector<TerminalReply>& replies);
    // Settles a partly read key whose escape time has run out by `now`: a lone Esc becomes the Esc
    // key, a cut-off sequence is dropped.
    void flush_stale(TimerClocks now, std::vector<Key>& keys);
    // When the partly read key goes stale, or nothing while no key is partly read.
    std::optional<TimerClocks> stale_at() const;

private:
    enum class State : std::uint8_t {
        ground,
        escape,         // after ESC
        escape_escape,  // after ESC ESC: an Alt-modified sequence, or two Esc presses
        csi,            // after ESC [
        linux_function, // after ESC [ [, the Linux console's F1 to F5
        ss3,            // after ESC O
        utf8,           // inside a multibyte character
        mouse,          // skipping the three bytes of a legacy mouse report
    };
    enum class Step : std::uint8_t { consumed, again };

    // Where the completed keys and replies go.
    struct Output {
        std::vector<Key>& keys;
        std::vector<TerminalReply>& replies;
    };

    static constexpr std::size_t kMaxParameters = TerminalReply::kMaxParameters;

    Step step(std::uint8_t byte, Output& out);
    Step step_ground(std::uint8_t byte, Output& out);
    Step step_escape(std::uint8_t byte, Output& out);
    Step step_csi(std::uint8_t byte, Output& out);
    Step step_ss3(std::uint8_t byte, Output& out);
    Step step_utf8(std::uint8_t byte, Output& out);
    void dispatch_csi(std::uint8_t final_byte, Output& out);
    void dispatch_reply(std::uint8_t final_byte, Output& out) const;
    void start_sequence(State state);
    void emit_utf8_bytes_as_themselves(std::vector<Key>& keys);

    State state_ = State::ground;
    TimerClocks last_byte_at_ = 0;
    // Set when an extra ESC came before the sequence: Alt held with the key.
    bool alt_prefix_ = false;

    std::array<SequenceParameter, kMaxParameters> parameters_{};
    // Past 1, the sub-parameters after the first are skipped.
    std::array<std::uint8_t, kMaxParameters> sub_indices_{};
    std::size_t parameter_index_ = 0;
    bool csi_collected_ = false;
    // The marker byte that opens a reply ('?', '>'), or 0.
    std::uint8_t csi_marker_ = 0;
    bool csi_private_ = false;
    bool csi_intermediate_ = false;
    bool csi_too_many_ = false;
    std::uint32_t ss3_modifier_ = 0;
    bool ss3_collected_ = false;

    std::array<std::uint8_t, 4> utf8_bytes_{};
    std::uint8_t utf8_count_ = 0;
    std::uint8_t utf8_needed_ = 0;
    std::uint8_t mouse_bytes_left_ = 0;
};

} // namespace brimtone
