// Start-up of the page: the canvas, the browser's keys, its clock and its audio in place of the
// terminal's, the same shell on top. A link to an effect (index.html#R=1000,1010) types its way
// there as a user would; the page shows the link of what plays. A run ends as in the terminal;
// the page then offers another.
#include <emscripten.h>

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/number_format.h"
#include "console/pc_keys.h"
#include "effects/registry.h"
#include "platform/web/page_clock.h"
#include "platform/web/page_display.h"
#include "platform/web/page_keyboard.h"
#include "platform/web/page_tone_output.h"
#include "shell/shell.h"
#include "shell/tried.h"

namespace brimtone {
namespace {

// Shows the end of the run and waits, giving the browser its thread, until the person asks for
// another.
EM_ASYNC_JS(void, page_offer_restart, (), { await Module.page.offerRestart(); });

EM_JS(void, page_report_failure, (const char* what), { Module.page.reportFailure(UTF8ToString(what)); });

// The address's fragment without its '#', at most `size` - 1 bytes.
EM_JS(void, page_link_fragment, (char* out, int size), { stringToUTF8(location.hash.slice(1), out, size); });
EM_JS(void, page_refuse_link, (const char* why), { Module.page.refuseLink(UTF8ToString(why)); });
// The fragment of the link to what plays, or an empty one while nothing does.
EM_JS(void, page_show_link, (const char* fragment), { Module.page.showLink(UTF8ToString(fragment)); });

// A value in a link: what a number may be typed with, and short, so that a link cannot type keys
// that do anything but answer a prompt.
constexpr std::string_view kValueCharacters = "0123456789+-.eEdD";
constexpr std::size_t kLongestValue = 24;

constexpr Key character(char c) { return {KeyKind::character, static_cast<std::uint8_t>(c)}; }

// The keys of a link "R=1000,1010": the colour question's answer, the effect's menu key, and each
// value with Enter. Nothing, and the reason in `why`, for a link that names no effect or does not
// give each of its values.
std::optional<std::vector<Key>> link_keys(std::string_view link, std::string& why)
{
    const EffectEntry* effect = link.size() >= 2 && link[1] == '=' ? find_effect(link[0]) : nullptr;
    if (effect == nullptr) {
        why = "the link names no effect: it reads like R=1000,1010";
        return std::nullopt;
    }
    std::vector<std::string_view> values;
    for (std::string_view rest = link.substr(2);;) {
        const std::size_t comma = rest.find(',');
        values.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    if (values.size() != effect->value_names.size()) {
        why = "the " + std::string(effect->title) + " takes " + std::to_string(effect->value_names.size()) +
              " values, and the link gives " + std::to_string(values.size());
        return std::nullopt;
    }
    std::vector<Key> keys = {character('y'), character(effect->letter)};
    for (std::string_view value : values) {
        if (value.size() > kLongestValue ||
            value.find_first_not_of(kValueCharacters) != std::string_view::npos) {
            why = "a value of the link is no number: " + std::string(value.substr(0, kLongestValue));
            return std::nullopt;
        }
        for (char c : value)
            keys.push_back(character(c));
        keys.push_back(character(static_cast<char>(control_code::enter)));
    }
    return keys;
}

// Follows the menu's choice and the values typed after it: once an effect has all its values, it
// plays, and its link is shown until the next key.
class LinkWatcher final : public RunWatcher {
public:
    void key_taken(const Key& key) override
    {
        // The plain tone asks again after any key but Q, so its link waits for the new values.
        if (effect_ != nullptr && effect_->loop == ScreenLoop::tone_per_pass && complete() &&
            !(key.kind == KeyKind::character && (key.code == 'q' || key.code == 'Q'))) {
            values_.clear();
            show("");
            return;
        }
        effect_ = key.kind == KeyKind::character ? find_effect(static_cast<char>(key.code)) : nullptr;
        values_.clear();
        show("");
    }

    void value_entered(double value) override
    {
        if (effect_ == nullptr || complete())
            return;
        values_.push_back(value);
        if (!complete())
            return;
        std::string link(1, effect_->letter);
        link += '=';
        for (std::size_t i = 0; i < values_.size(); ++i) {
            Text number = format_number(values_[i]);
            number.erase(number.find_last_not_of(' ') + 1);
            number.erase(0, number.find_first_not_of(' '));
            link += (i > 0 ? "," : "") + number;
        }
        show(link);
    }

private:
    bool complete() const { return values_.size() == effect_->value_names.size(); }
    void show(const std::string& link)
    {
        if (link != shown_)
            page_show_link(link.c_str());
        shown_ = link;
    }

    const EffectEntry* effect_ = nullptr;
    std::vector<double> values_;
    std::string shown_;
};

void run_once(PageClock& clock, PageDisplay& display, PageKeyboard& keyboard, PageToneOutput& tone,
              LinkWatcher& watcher)
{
    Session session(Platform{display, keyboard, clock, tone});
    session.watch(&watcher);
    Console console(session);
    try {
        TitleScreen(console);
        // A page has no terminal to leave the commands on after the run.
        TriedEffects tried;
        MainMenu(console, tried);
    } catch (const ProgramEnd&) {
        // Every end shows its last screen and leads to the offer of a new run.
    }
    session.present(true);
}

} // namespace
} // namespace brimtone

int main()
{
    using namespace brimtone;
    try {
        PageClock clock;
        const TextModeFont font = load_page_font();
        PageDisplay display(clock, font);
        PageKeyboard keyboard(clock, display);
        PageToneOutput tone(clock);
        std::array<char, 256> fragment{};
        page_link_fragment(fragment.data(), static_cast<int>(fragment.size()));
        if (fragment[0] != '\0') {
            std::string why;
            if (const auto keys = link_keys(fragment.data(), why))
                keyboard.type_ahead(*keys);
            else
                page_refuse_link(why.c_str());
        }
        for (;;) {
            LinkWatcher watcher;
            run_once(clock, display, keyboard, tone, watcher);
            page_offer_restart();
            keyboard.discard();
        }
    } catch (const std::exception& error) {
        page_report_failure(error.what());
        return 1;
    }
}
