// The keyboard buffer behind Inkey.
#include "console/keyboard.h"

namespace brimtone {

Keyboard::Keyboard(KeyInput& input) : input_(input) {}

void Keyboard::pump()
{
    arrived_.clear();
    input_.read_keys(arrived_);
    arrivals_ += arrived_.size();
    for (const Key& key : arrived_) {
        if (key.kind == KeyKind::pause)
            pause_requested_ = true;
        else
            keys_.push_back(key);
    }
}

std::optional<Key> Keyboard::take(bool take_break)
{
    while (!keys_.empty()) {
        Key key = keys_.front();
        keys_.pop_front();
        if (key.kind != KeyKind::ctrl_break || take_break)
            return key;
    }
    return std::nullopt;
}

void Keyboard::discard_all()
{
    pump();
    keys_.clear();
}

bool Keyboard::take_pause_request()
{
    bool requested = pause_requested_;
    pause_requested_ = false;
    return requested;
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
