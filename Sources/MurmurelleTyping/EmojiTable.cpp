/*
 * Supplies the lookup from shortcode to emoji that EmojiExpander::detect uses once it has found a
 * name between two colons. A static array of literal pairs is copied into a hash map by a lambda
 * that runs on the first call, and later calls return that same map. Keys have to be written the
 * way detect builds them: lower case, without colons, and made of letters, numbers, underscore,
 * plus or minus. A name with no row here makes detect return nothing.
 */
#include "MurmurelleTyping/EmojiTable.h"

#include <utility>

namespace murmurelle {

// A key is matched whole against the lower-cased text between the colons, so a row whose key held
// a capital or a space could not be reached by typing. ":Tada: " looks up "tada" and finds
// U+1F389, while ":tad: " finds nothing, since a prefix does not match. Only the keys need to
// differ: fist and raised_fist both give U+270A, so the table cannot be turned round to get a
// single name for each emoji.
const std::unordered_map<std::string, std::string>& EmojiTable::map() {
    // Some emoji answer to two names (boom and collision, tired_face and weary).
    static const std::unordered_map<std::string, std::string> table = [] {
        // Values are strings because some emoji need more than one code point: heart is U+2764
        // followed by U+FE0F, the variation selector that asks for the emoji form of a symbol
        // which also has a text form. Without the selector such a symbol may be drawn as a plain
        // text glyph. That value takes six bytes in UTF-8 yet shows as one character, so its size
        // in bytes says nothing about how many characters are inserted.
        std::unordered_map<std::string, std::string> entries;
        // Equals the number of rows below, 65 lines of three, so the map does not rehash while it
        // fills. It is a hint and not a limit: with more rows than this the map still takes them
        // all and merely may rehash. Keep it in step when rows are added.
        entries.reserve(195);
        // Three rows to a line, as the table is read.
        // clang-format off
        static constexpr std::pair<const char*, const char*> rows[] = {
            {"smile", "\U0001F604"}, {"smiley", "\U0001F603"}, {"grin", "\U0001F601"},
            {"laughing", "\U0001F606"}, {"rofl", "\U0001F923"}, {"joy", "\U0001F602"},
            {"blush", "\U0001F60A"}, {"innocent", "\U0001F607"}, {"wink", "\U0001F609"},
            {"yum", "\U0001F60B"}, {"sunglasses", "\U0001F60E"}, {"heart_eyes", "\U0001F60D"},
            {"kissing_heart", "\U0001F618"}, {"thinking", "\U0001F914"}, {"raised_eyebrow", "\U0001F928"},
            {"neutral_face", "\U0001F610"}, {"expressionless", "\U0001F611"}, {"no_mouth", "\U0001F636"},
            {"smirk", "\U0001F60F"}, {"unamused", "\U0001F612"}, {"rolling_eyes", "\U0001F644"},
            {"grimacing", "\U0001F62C"}, {"lying_face", "\U0001F925"}, {"relieved", "\U0001F60C"},
            {"pensive", "\U0001F614"}, {"sleepy", "\U0001F62A"}, {"drooling_face", "\U0001F924"},
            {"sleeping", "\U0001F634"}, {"mask", "\U0001F637"}, {"face_with_thermometer", "\U0001F912"},
            {"nauseated_face", "\U0001F922"}, {"sneezing_face", "\U0001F927"}, {"hot_face", "\U0001F975"},
            {"cold_face", "\U0001F976"}, {"dizzy_face", "\U0001F635"}, {"exploding_head", "\U0001F92F"},
            {"cowboy_hat_face", "\U0001F920"}, {"partying_face", "\U0001F973"}, {"sunglasses_face", "\U0001F60E"},
            {"nerd_face", "\U0001F913"}, {"confused", "\U0001F615"}, {"worried", "\U0001F61F"},
            {"frowning", "\U0001F626"}, {"anguished", "\U0001F627"}, {"open_mouth", "\U0001F62E"},
            {"astonished", "\U0001F632"}, {"flushed", "\U0001F633"}, {"pleading_face", "\U0001F97A"},
            {"cry", "\U0001F622"}, {"sob", "\U0001F62D"}, {"scream", "\U0001F631"},
            {"fearful", "\U0001F628"}, {"cold_sweat", "\U0001F630"}, {"disappointed", "\U0001F61E"},
            {"tired_face", "\U0001F629"}, {"weary", "\U0001F629"}, {"triumph", "\U0001F624"},
            {"rage", "\U0001F621"}, {"angry", "\U0001F620"}, {"wave", "\U0001F44B"},
            {"raised_back_of_hand", "\U0001F91A"}, {"raised_hand", "\u270B"}, {"vulcan_salute", "\U0001F596"},
            {"ok_hand", "\U0001F44C"}, {"pinched_fingers", "\U0001F90C"}, {"victory_hand", "\u270C\uFE0F"},
            {"crossed_fingers", "\U0001F91E"}, {"love_you_gesture", "\U0001F91F"}, {"metal", "\U0001F918"},
            {"call_me_hand", "\U0001F919"}, {"point_left", "\U0001F448"}, {"point_right", "\U0001F449"},
            {"point_up_2", "\U0001F446"}, {"middle_finger", "\U0001F595"}, {"point_down", "\U0001F447"},
            {"thumbsup", "\U0001F44D"}, {"thumbsdown", "\U0001F44E"}, {"fist", "\u270A"},
            {"punch", "\U0001F44A"}, {"raised_fist", "\u270A"}, {"clap", "\U0001F44F"},
            {"raised_hands", "\U0001F64C"}, {"open_hands", "\U0001F450"}, {"palms_up_together", "\U0001F932"},
            {"handshake", "\U0001F91D"}, {"pray", "\U0001F64F"}, {"heart", "\u2764\uFE0F"},
            {"orange_heart", "\U0001F9E1"}, {"yellow_heart", "\U0001F49B"}, {"green_heart", "\U0001F49A"},
            {"blue_heart", "\U0001F499"}, {"purple_heart", "\U0001F49C"}, {"black_heart", "\U0001F5A4"},
            {"white_heart", "\U0001F90D"}, {"broken_heart", "\U0001F494"}, {"two_hearts", "\U0001F495"},
            {"sparkling_heart", "\U0001F496"}, {"heartpulse", "\U0001F497"}, {"cupid", "\U0001F498"},
            {"gift_heart", "\U0001F49D"}, {"fire", "\U0001F525"}, {"star", "\u2B50"},
            {"star2", "\U0001F31F"}, {"sparkles", "\u2728"}, {"boom", "\U0001F4A5"},
            {"collision", "\U0001F4A5"}, {"zap", "\u26A1"}, {"rainbow", "\U0001F308"},
            {"sun", "\u2600\uFE0F"}, {"cloud", "\u2601\uFE0F"}, {"umbrella", "\u2614"},
            {"snowflake", "\u2744\uFE0F"}, {"snowman", "\u26C4"}, {"comet", "\u2604\uFE0F"},
            {"computer", "\U0001F4BB"}, {"iphone", "\U0001F4F1"}, {"keyboard", "\u2328\uFE0F"},
            {"desktop_computer", "\U0001F5A5\uFE0F"}, {"printer", "\U0001F5A8\uFE0F"}, {"mouse_three_button", "\U0001F5B1\uFE0F"},
            {"joystick", "\U0001F579\uFE0F"}, {"floppy_disk", "\U0001F4BE"}, {"cd", "\U0001F4BF"},
            {"dvd", "\U0001F4C0"}, {"battery", "\U0001F50B"}, {"plug", "\U0001F50C"},
            {"bulb", "\U0001F4A1"}, {"satellite", "\U0001F6F0\uFE0F"}, {"rocket", "\U0001F680"},
            {"tada", "\U0001F389"}, {"confetti_ball", "\U0001F38A"}, {"balloon", "\U0001F388"},
            {"checkered_flag", "\U0001F3C1"}, {"trophy", "\U0001F3C6"}, {"medal_sports", "\U0001F3C5"},
            {"first_place_medal", "\U0001F947"}, {"warning", "\u26A0\uFE0F"}, {"no_entry", "\u26D4"},
            {"x", "\u274C"}, {"white_check_mark", "\u2705"}, {"heavy_check_mark", "\u2714\uFE0F"},
            {"ballot_box_with_check", "\u2611\uFE0F"}, {"question", "\u2753"}, {"exclamation", "\u2757"},
            {"bangbang", "\u203C\uFE0F"}, {"interrobang", "\u2049\uFE0F"}, {"100", "\U0001F4AF"},
            {"muscle", "\U0001F4AA"}, {"ok", "\U0001F197"}, {"new", "\U0001F195"},
            {"cool", "\U0001F192"}, {"free", "\U0001F193"}, {"soon", "\U0001F51C"},
            {"top", "\U0001F51D"}, {"coffee", "\u2615"}, {"tea", "\U0001F375"},
            {"beer", "\U0001F37A"}, {"wine_glass", "\U0001F377"}, {"champagne", "\U0001F37E"},
            {"cocktail", "\U0001F378"}, {"tropical_drink", "\U0001F379"}, {"pizza", "\U0001F355"},
            {"hamburger", "\U0001F354"}, {"fries", "\U0001F35F"}, {"hotdog", "\U0001F32D"},
            {"taco", "\U0001F32E"}, {"burrito", "\U0001F32F"}, {"salad", "\U0001F957"},
            {"popcorn", "\U0001F37F"}, {"doughnut", "\U0001F369"}, {"cookie", "\U0001F36A"},
            {"birthday", "\U0001F382"}, {"cake", "\U0001F370"}, {"chocolate_bar", "\U0001F36B"},
            {"candy", "\U0001F36C"}, {"lollipop", "\U0001F36D"}, {"dog", "\U0001F436"},
            {"cat", "\U0001F431"}, {"mouse", "\U0001F42D"}, {"rabbit", "\U0001F430"},
            {"fox", "\U0001F98A"}, {"bear", "\U0001F43B"}, {"panda_face", "\U0001F43C"},
            {"koala", "\U0001F428"}, {"tiger", "\U0001F42F"}, {"lion", "\U0001F981"},
            {"cow", "\U0001F42E"}, {"pig", "\U0001F437"}, {"frog", "\U0001F438"},
            {"monkey_face", "\U0001F435"}, {"owl", "\U0001F989"}, {"eagle", "\U0001F985"},
            {"snake", "\U0001F40D"}, {"dragon", "\U0001F409"}, {"unicorn", "\U0001F984"},
        };
        // clang-format on
        for (const auto& [shortcode, emoji] : rows) entries.emplace(shortcode, emoji);
        // Each row now lives in strings that the map owns. emplace leaves an existing entry alone,
        // so of two rows with the same shortcode the first would win and the second would vanish
        // without an error; apart from that, the order of the rows does not matter.
        return entries;
    }();
    // The reference stays valid until static objects are destroyed at exit. Since the map is const
    // once built, threads can search it together without a lock. Its iteration order is
    // unspecified, so a caller that lists the names has to sort them.
    return table;
}

}  // namespace murmurelle
