// The keyboard buffer behind Inkey.
#include "console/keyboard.h"

#include "console/pc_keys.h"

namespace brimtone {
namespace {

// How many keys a look at a full buffer takes in and loses: one terminal read's worth and more,
// so that a flood is worked off in few looks, and little enough to keep each look short.
constexpr std::size_t kLostKeysPerLook = 4096;

// Ctrl+C or Ctrl+Break (Ctrl+Pause), the keys that break line entry.
bool is_break_key(const Key& key)
{
    return key.kind == KeyKind::ctrl_break ||
           (key.kind == KeyKind::character && key.code == control_code::ctrl_c);
}

} // namespace

Keyboard::Keyboard(KeyInput& input) : input_(input) {}

void Keyboard::pump(WhenFull when_full)
{
    const std::size_t room = kCapacity - keys_.size();
    if (room > 0)
        take_in(room, Keep::while_room);
    else if (when_full == WhenFull::lose)
        take_in(kLostKeysPerLook, Keep::none);
}

void Keyboard::take_in(std::size_t most, Keep keep)
{
    arrived_.clear();
    input_.read_keys(arrived_, most);
    for (const KeyPress& press : arrived_) {
        last_pressed_at_ = press.pressed_at;
        if (is_break_key(press.key))
            last_break_at_ = press.pressed_at;
        if (press.key.kind == KeyKind::pause) {
            // A second pause key during a pause does not end it.
            if (!keys_before_pause_)
                keys_before_pause_ = keys_.size();
        } else if (keep == Keep::while_room) {
            keys_.push_back(press.key);
        } else if (keys_before_pause_) {
            key_after_pause_lost_ = true;
        }
    }
    // A press that gave no key went down too, where the input sees one.
    if (const std::optional<TimerClocks> at = input_.last_press_at();
        at && (!last_pressed_at_ || *at > *last_pressed_at_))
        last_pressed_at_ = at;
}

std::optional<Key> Keyboard::take(bool take_break)
{
    while (!keys_.empty()) {
        Key key = keys_.front();
        keys_.pop_front();
        // A key taken from before the pause key moves the pause's place up; one taken from after
        // it was only a key, and the pause waits for the next.
        if (keys_before_pause_ && *keys_before_pause_ > 0)
            --*keys_before_pause_;
        if (key.kind != KeyKind::ctrl_break || take_break)
            return key;
    }
    return std::nullopt;
}

void Keyboard::discard_all()
{
    keys_.clear();
    if (keys_before_pause_)
        keys_before_pause_ = 0;
    take_in(kLostKeysPerLook, Keep::none);
}

bool Keyboard::end_pause()
{
    if (!keys_before_pause_)
        return true;
    const std::size_t before = *keys_before_pause_;
    if (!key_after_pause_lost_ && keys_.size() <= before)
        return false;
    if (!key_after_pause_lost_)
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(before));
    keys_before_pause_.reset();
    key_after_pause_lost_ = false;
    return true;
}

Text key_text(const Key& key)
{
    switch (key.kind) {
    case KeyKind::character:
        return Text(1, static_cast<char>(key.code));
    case KeyKind::extended:
        return Text{'\0', static_cast<char>(key.code)};
    case KeyKind::ctrl_break:
    case KeyKind::pause:
        break;
    }
    return {};
}

} // namespace brimtone
