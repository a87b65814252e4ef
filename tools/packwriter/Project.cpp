// The project description: one setting per line, blocks by indentation.
//
//   game "Demo"              settings at the left margin
//   object obj_ball          a block: its settings are indented below it
//       depth -10
//       event step:          a line ending in ':' opens code; the code is the
//           x += 1;          lines indented further than that line
//
// Comments start with '#' outside code. Texts with blanks go in double quotes.
//
//   sprite spr_ball          frames: a PNG file, "fill W H ARGB" or "disc D ARGB"
//       origin 8 8
//       frame ball.png
//       box auto | full | manual LEFT TOP RIGHT BOTTOM
//       masks separate | shared | none
//       skeleton hero.json hero.atlas hero.png    a skeleton sprite in place of frames
//       vector 32 32             a vector sprite of W x H pixels in place of frames;
//       shape rect 0 0 32 16 solid 0xFFFF0000      its shapes in drawing order: rect X Y W H
//       shape polygon 0 0 8 0 4 8 linear 0xFFFF0000 0xFF0000FF   or a convex polygon, then
//                                the fill: solid ARGB, linear ARGB ARGB, radial ARGB ARGB
//                                (across the shape's box) or bitmap IMAGE (an image as
//                                after "frame", repeated from the shape's top left)
//       clip rect 0 0 16 16      shapes after it in the frame show only inside it
//       vframe                   the shapes after it make the next frame
//   background bg_sky        its image: the same three forms after "image"
//       image fill 64 64 0xFF3060C0
//   font fnt_score           a TrueType file rasterised now, or a strip of frames
//       truetype /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 16
//       strip 10 "0123456789" digits.png     frames, characters, the strip image
//       range 32 127 | face "DejaVu Sans" | bold | italic | scale 1 1
//       separation 1 | proportional yes
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "CodeNames.h"
#include "MediaChecks.h"
#include "PackageWriter.h"

namespace packwriter {

namespace {

struct Line {
    int number = 0;
    int indent = 0;
    std::string text;  // without the indentation and the line end
};

int IndentOf(const std::string& s) {
    int n = 0;
    for (char c : s) {
        if (c == ' ') ++n;
        else if (c == '\t') n += 4;
        else break;
    }
    return n;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

class Parser {
public:
    Parser(const std::string& text, Project* p, const std::string& baseDir, const std::string& fileName)
        : m_p(p), m_baseDir(baseDir), m_fileName(fileName) {
        // A byte-order mark some editors put first is not part of the first setting.
        const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
        std::istringstream in(marked ? text.substr(3) : text);
        std::string raw;
        int number = 0;
        while (std::getline(in, raw)) {
            ++number;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            m_lines.push_back({number, IndentOf(raw), raw});
        }
    }

    bool Run(std::string* error) {
        KnownNames();
        while (m_at < m_lines.size() && m_error.empty()) TopLevel();
        if (m_error.empty()) CheckSounds();
        if (m_error.empty()) ResolveNames();
        if (m_error.empty()) CheckCollisionEvents();
        if (m_error.empty()) CheckRooms();
        if (m_error.empty()) CheckFontSheets();
        if (m_error.empty()) CheckNamesInCode();
        if (!m_error.empty()) {
            *error = m_error;
            return false;
        }
        return true;
    }

private:
    Project* m_p;
    std::string m_baseDir;
    std::string m_fileName;
    std::vector<Line> m_lines;
    size_t m_at = 0;
    std::string m_error;
    int m_lineNumber = 0;
    std::vector<bool> m_quoted;  // of the words of the line read last

    // "# known NAME..." lines: variables the game sets by other means than its code.
    void KnownNames() {
        for (const Line& l : m_lines) {
            const std::string t = Trim(l.text);
            if (t.empty() || t[0] != '#') continue;
            std::istringstream words(t.substr(1));
            std::string word;
            if (!(words >> word) || word != "known") continue;
            while (words >> word) m_p->knownNames.push_back(word);
        }
    }

    // A TrueType font's glyph sheet goes on one texture page, whose size the
    // project may set after the font: checked once every setting is read.
    struct FontSheet {
        int line;
        std::string font;
        int width, height;
    };
    std::vector<FontSheet> m_fontSheets;
    void CheckFontSheets() {
        const int page = m_p->texturePageSize;
        for (const FontSheet& f : m_fontSheets)
            if (f.width > page || f.height > page)
                return FailAt(f.line, "font \"" + f.font + "\": its characters make a " + std::to_string(f.width) +
                                          " x " + std::to_string(f.height) + " sheet, larger than a " +
                                          std::to_string(page) + " x " + std::to_string(page) +
                                          " texture page (narrow the range, or set a larger \"texturepage\")");
    }

    // A resource named where an index is accepted, resolved once every block is read.
    struct PendingName {
        int line;
        std::string kind;  // "sprite", "background", ...
        std::string name;
        std::function<void(int)> set;
    };
    std::vector<PendingName> m_pending;

    std::string Where(int line) const {
        return m_fileName.empty() ? "line " + std::to_string(line) : m_fileName + ":" + std::to_string(line);
    }

    void FailAt(int line, const std::string& message) {
        if (m_error.empty()) m_error = Where(line) + ": " + message;
    }
    void Fail(const std::string& message) { FailAt(m_lineNumber, message); }

    // The code under the line just read, with where it stands for messages.
    Code CodeAt(int indent, const std::string& context) {
        Code code;
        code.line = m_lineNumber;
        code.file = m_fileName;
        code.context = context;
        code.text = CodeBlock(indent);
        return code;
    }

    // An index, or a resource name resolved later through `set`.
    void IndexOrName(const std::string& word, const char* kind, std::function<void(int)> set) {
        // Numbers are set at the end too: the record being read is not in the project yet.
        if (IsNumber(word)) Int(word);
        m_pending.push_back({m_lineNumber, kind, word, std::move(set)});
    }
    // A name that must name a resource of that kind once every block is read.
    void NameOf(const std::string& word, const char* kind) { m_pending.push_back({m_lineNumber, kind, word, nullptr}); }

    // Each resource name is defined once, over every kind: code would see only one of two.
    struct Definition {
        std::string kind;
        int line;
    };
    std::map<std::string, Definition> m_defined;
    void Define(const std::string& kind, const std::string& name) {
        // A project's constant may take over a code name; a resource may not.
        if (kind != "constant")
            for (const CodeName& code : CodeNames())
                if (name == code.name) return Fail(kind + " " + name + " takes a name the writer gives game code; rename it");
        const auto [at, added] = m_defined.emplace(name, Definition{kind, m_lineNumber});
        if (!added)
            Fail(kind + " " + name + ": the name is taken by the " + at->second.kind + " at " + Where(at->second.line));
    }

    static bool IsNumber(const std::string& word) {
        return !word.empty() && (word[0] == '-' || (word[0] >= '0' && word[0] <= '9'));
    }

    // Name to first index, by kind, made once every block is read: each
    // name a line gives is found there, not by a scan of its kind's list.
    std::map<std::string, std::unordered_map<std::string, int>> m_indexes;
    void IndexResources() {
        auto add = [&](const char* kind, const auto& list) {
            std::unordered_map<std::string, int>& index = m_indexes[kind];
            index.reserve(list.size());
            for (size_t i = 0; i < list.size(); ++i) index.try_emplace(list[i].name, int(i));
        };
        add("sprite", m_p->sprites), add("background", m_p->backgrounds), add("object", m_p->objects);
        add("room", m_p->rooms), add("sound", m_p->sounds);
    }

    int ResourceIndex(const std::string& kind, const std::string& name) const {
        const auto list = m_indexes.find(kind);
        if (list == m_indexes.end()) return -1;
        const auto at = list->second.find(name);
        return at != list->second.end() ? at->second : -1;
    }
    size_t ResourceCount(const std::string& kind) const {
        if (kind == "sprite") return m_p->sprites.size();
        if (kind == "background") return m_p->backgrounds.size();
        if (kind == "object") return m_p->objects.size();
        if (kind == "room") return m_p->rooms.size();
        if (kind == "sound") return m_p->sounds.size();
        return 0;
    }

    std::vector<std::string> AllResourceNames() const {
        std::vector<std::string> names;
        auto add = [&](const auto& list) {
            for (const auto& r : list) names.push_back(r.name);
        };
        add(m_p->sprites), add(m_p->backgrounds), add(m_p->objects), add(m_p->rooms), add(m_p->sounds);
        add(m_p->scripts), add(m_p->fonts), add(m_p->paths), add(m_p->timelines);
        return names;
    }

    static size_t Distance(const std::string& a, const std::string& b) {
        std::vector<size_t> row(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t up = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = up;
            }
        }
        return row[b.size()];
    }

    // " (did you mean snd_hit?)": the nearest name within two edits; of
    // names as near, one of the kind asked for, then the first.
    std::string Suggestion(const std::string& name, const std::string& kind = "") const {
        std::string best;
        size_t bestDistance = 3;
        bool bestOfKind = false;
        for (const std::string& known : AllResourceNames()) {
            const size_t d = Distance(name, known);
            const bool ofKind = !kind.empty() && ResourceIndex(kind, known) >= 0;
            if (d < bestDistance || (d == bestDistance && ofKind && !bestOfKind))
                best = known, bestDistance = d, bestOfKind = ofKind;
        }
        return best.empty() ? std::string() : " (did you mean " + best + "?)";
    }

    void ResolveNames() {
        IndexResources();
        for (const PendingName& p : m_pending) {
            if (IsNumber(p.name) && p.set) {
                // -1 is none; anything else must be one of the project's.
                const long index = std::strtol(p.name.c_str(), nullptr, 0);
                const size_t count = ResourceCount(p.kind);
                if (index < -1 || index >= long(count)) {
                    FailAt(p.line, p.kind + " " + p.name + " is out of range: the project has " +
                                       CountOf(int64_t(count), p.kind) + " (-1 is none)");
                    return;
                }
                p.set(int(index));
                continue;
            }
            const int index = ResourceIndex(p.kind, p.name);
            if (index < 0) {
                FailAt(p.line, "unknown " + p.kind + " \"" + p.name + "\"" + Suggestion(p.name, p.kind));
                return;
            }
            if (p.set) p.set(index);
        }
    }

    // An object's collision events, by the object each names: "collision
    // obj_a" and "collision 0" of obj_a are one event, and the game keeps
    // only the one written last.
    struct CollisionEvent {
        int line;
        size_t object;
        std::string with;  // by name; empty: by index
        int number;
        std::string words;
    };
    std::vector<CollisionEvent> m_collisionEvents;
    void CheckCollisionEvents() {
        std::set<std::pair<size_t, int>> seen;
        for (const CollisionEvent& c : m_collisionEvents) {
            const int other = c.with.empty() ? c.number : ResourceIndex("object", c.with);
            if (!seen.insert({c.object, other}).second)
                return FailAt(c.line, "object " + m_p->objects[c.object].name + " has event " + c.words + " twice");
        }
    }

    // What a room's lines mean once every resource is known (so a name in
    // them that is wrong is said first).
    struct RoomCheck {
        int line;
        size_t room;
        size_t tile;       // the tile at that line
        bool views;        // a view line in a room without "views"
    };
    std::vector<RoomCheck> m_roomChecks;
    void CheckRooms() {
        for (const RoomCheck& c : m_roomChecks) {
            const Room& r = m_p->rooms[c.room];
            if (c.views) {
                FailAt(c.line, "room " + r.name + ": its view lines do nothing without \"views\" in the room (add "
                                                  "\"views\", or \"views no\" when the game's code turns them on)");
                return;
            }
            const Tile& t = r.tiles[c.tile];
            if (t.background < 0 || size_t(t.background) >= m_p->backgrounds.size()) continue;
            const Background& b = m_p->backgrounds[size_t(t.background)];
            if (!b.image) continue;
            const int64_t w = b.image->width, h = b.image->height;
            if (t.left >= 0 && t.top >= 0 && t.width >= 1 && t.height >= 1 && int64_t(t.left) + t.width <= w &&
                int64_t(t.top) + t.height <= h)
                continue;
            FailAt(c.line, "tile: its region " + std::to_string(t.left) + " " + std::to_string(t.top) + " " +
                               std::to_string(t.width) + " " + std::to_string(t.height) +
                               " (left top width height) is not inside background " + b.name + "'s " +
                               std::to_string(w) + " x " + std::to_string(h) +
                               " image: it would show what lies beside it on the texture page (give a region "
                               "of 1 pixel or more that ends inside the image)");
            return;
        }
    }

    // A name in code that looks like a resource (by its prefix) but names no
    // resource and is never assigned is a typo that would read 0 at run time.
    void CheckNamesInCode() {
        static const char* kPrefixes[] = {"spr_", "snd_", "bg_", "obj_", "rm_", "fnt_", "scr_", "pth_", "tl_"};
        std::unordered_set<std::string> known;
        for (std::string& name : AllResourceNames()) known.insert(std::move(name));
        for (const auto& c : m_p->options.constants) known.insert(c.first);
        std::unordered_set<std::string> assigned;
        struct Use {
            const Code* code;
            int line;
            std::string name;
        };
        std::vector<Use> uses;
        for (const ProjectCode& c : ProjectCodes(*m_p)) {
            const Code* code = c.code;
            const std::string& t = code->text;
            int line = 1;
            for (size_t i = 0; i < t.size();) {
                const char ch = t[i];
                if (ch == '\n') {
                    ++line, ++i;
                } else if (ch == '"' || ch == '\'') {  // a string
                    size_t end = t.find(ch, i + 1);
                    for (size_t k = i; k < (end == std::string::npos ? t.size() : end); ++k) line += t[k] == '\n';
                    i = end == std::string::npos ? t.size() : end + 1;
                } else if (ch == '/' && i + 1 < t.size() && t[i + 1] == '/') {
                    while (i < t.size() && t[i] != '\n') ++i;
                } else if (ch == '/' && i + 1 < t.size() && t[i + 1] == '*') {
                    size_t end = t.find("*/", i + 2);
                    end = end == std::string::npos ? t.size() : end + 2;
                    for (size_t k = i; k < end; ++k) line += t[k] == '\n';
                    i = end;
                } else if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
                    size_t end = i;
                    while (end < t.size() && (std::isalnum(static_cast<unsigned char>(t[end])) || t[end] == '_')) ++end;
                    std::string word = t.substr(i, end - i);
                    const bool member = i > 0 && t[i - 1] == '.';
                    size_t after = t.find_first_not_of(" \t", end);
                    const bool call = after != std::string::npos && t[after] == '(';
                    const bool assign = after != std::string::npos && t[after] == '=' &&
                                        (after + 1 >= t.size() || t[after + 1] != '=');
                    if (assign || (after != std::string::npos && after + 1 < t.size() && t[after + 1] == '=' &&
                                   std::strchr("+-*/|&^", t[after])))
                        assigned.insert(word);
                    else if (!member && !call)
                        for (const char* prefix : kPrefixes)
                            if (word.rfind(prefix, 0) == 0) uses.push_back({code, line, word});
                    if (word == "var" || word == "globalvar") {  // declared names are variables
                        size_t k = end;
                        while (k < t.size() && t[k] != ';' && t[k] != '\n') {
                            size_t a = k;
                            while (a < t.size() && !(std::isalpha(static_cast<unsigned char>(t[a])) || t[a] == '_') &&
                                   t[a] != ';' && t[a] != '\n')
                                ++a;
                            size_t b = a;
                            while (b < t.size() && (std::isalnum(static_cast<unsigned char>(t[b])) || t[b] == '_')) ++b;
                            if (b > a) assigned.insert(t.substr(a, b - a));
                            k = b > a ? b : a;
                        }
                    }
                    i = end;
                } else {
                    ++i;
                }
            }
        }
        for (const Use& u : uses) {
            if (known.count(u.name) != 0 || assigned.count(u.name) != 0) continue;
            std::string message = "unknown resource name \"" + u.name + "\"" + Suggestion(u.name);
            if (m_error.empty())
                m_error = Where(u.code->line + u.line) + ": " + (u.code->context.empty() ? "" : "in " + u.code->context + ": ") +
                          message;
            return;
        }
    }

    // Words of a settings line; texts in double or single quotes are one
    // word (m_quoted says which words were). A trailing ':' outside quotes is
    // reported separately.
    std::vector<std::string> Words(const std::string& text, bool* opensCode) {
        std::vector<std::string> words;
        std::string s = Trim(text);
        *opensCode = false;
        m_quoted.clear();
        size_t i = 0;
        while (i < s.size()) {
            if (s[i] == ' ' || s[i] == '\t') {
                ++i;
                continue;
            }
            if (s[i] == '#') break;
            std::string word;
            if (s[i] == '"' || s[i] == '\'') {
                // Either quote opens a text that the same quote closes.
                const char quote = s[i++];
                bool closed = false;
                while (i < s.size()) {
                    char c = s[i++];
                    if (c == '\\' && i < s.size()) {
                        char e = s[i++];
                        word.push_back(e == 'n' ? '\n' : e);
                    } else if (c == quote) {
                        closed = true;
                        break;
                    } else {
                        word.push_back(c);
                    }
                }
                if (!closed) Fail("a quoted text is not closed");
                words.push_back(word);
                m_quoted.push_back(true);
                continue;
            }
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '#') word.push_back(s[i++]);
            words.push_back(word);
            m_quoted.push_back(false);
        }
        // A quoted text ending in ':' is that text: only a colon outside quotes opens code.
        if (!words.empty() && !m_quoted.back() && !words.back().empty() && words.back().back() == ':') {
            *opensCode = true;
            words.back().pop_back();
            if (words.back().empty()) words.pop_back(), m_quoted.pop_back();
        }
        return words;
    }

    bool IsBlank(const Line& l) const {
        std::string t = Trim(l.text);
        return t.empty() || t[0] == '#';
    }

    static bool IsCommentLine(const Line& l) {
        const std::string t = Trim(l.text);
        return !t.empty() && (t[0] == '#' || t.compare(0, 2, "//") == 0);
    }
    // A comment not indented under the code's opener belongs to the code when
    // code follows it: written at the margin, it would otherwise end the code
    // and leave the rest to be read as settings.
    static bool IsMarginComment(const Line& l, int indent) { return IsCommentLine(l) && l.indent <= indent; }
    // The first line after `at` that is neither blank nor a comment at the
    // margin: it decides for the whole run of margin comments before it.
    size_t DecidingLine(size_t at, int indent) const {
        size_t i = at + 1;
        while (i < m_lines.size() && (Trim(m_lines[i].text).empty() || IsMarginComment(m_lines[i], indent))) ++i;
        return i;
    }
    // The code under the line just read: every following line indented
    // further than `indent`, blank lines included (and comments at the margin
    // inside it), less the common indentation.
    std::string CodeBlock(int indent) {
        std::vector<const Line*> body;
        std::vector<bool> margin;  // a comment line under no indentation of the code
        size_t end = m_at;
        // One look ahead per run of margin comments, so a long run costs its length.
        size_t runEnd = 0;
        bool runInside = false;
        while (end < m_lines.size()) {
            const Line& l = m_lines[end];
            bool comment = false;
            if (IsMarginComment(l, indent)) {
                if (end >= runEnd) {
                    runEnd = DecidingLine(end, indent);
                    runInside = runEnd < m_lines.size() && m_lines[runEnd].indent > indent;
                }
                comment = runInside;
            }
            if (Trim(l.text).empty() || l.indent > indent || comment) {
                body.push_back(&l);
                margin.push_back(comment);
                ++end;
            } else {
                break;
            }
        }
        while (!body.empty() && Trim(body.back()->text).empty()) body.pop_back(), margin.pop_back();
        m_at = end;
        int common = 1 << 30;
        for (size_t i = 0; i < body.size(); ++i)
            if (!margin[i] && !Trim(body[i]->text).empty()) common = std::min(common, body[i]->indent);
        std::string code;
        for (size_t i = 0; i < body.size(); ++i) {
            const Line* l = body[i];
            if (margin[i]) {
                // A "#" comment is the project's, not code: an empty line keeps the numbering.
                const std::string t = Trim(l->text);
                code += (t[0] == '#' ? std::string() : t) + "\n";
                continue;
            }
            std::string t = l->text;
            // Drop `common` columns of indentation, counting a tab as 4.
            size_t cut = 0;
            int col = 0;
            while (cut < t.size() && col < common && (t[cut] == ' ' || t[cut] == '\t')) {
                col += t[cut] == '\t' ? 4 : 1;
                ++cut;
            }
            code += t.substr(cut) + "\n";
        }
        return code;
    }

    int Int(const std::string& word) {
        char* end = nullptr;
        long long v = std::strtoll(word.c_str(), &end, 0);
        if (word.empty() || *end != '\0') Fail("\"" + word + "\" is not a whole number");
        return int(v);
    }
    // A count the runtime divides by or sizes a window with: 1 or more.
    int AtLeastOne(const std::string& word, const std::string& what) {
        const int v = Int(word);
        if (m_error.empty() && v < 1) Fail(what + " " + word + " must be 1 or more");
        return v;
    }
    uint32_t Unsigned(const std::string& word) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(word.c_str(), &end, 0);
        if (word.empty() || *end != '\0') Fail("\"" + word + "\" is not a whole number");
        return uint32_t(v);
    }
    float Real(const std::string& word) {
        char* end = nullptr;
        float v = std::strtof(word.c_str(), &end);
        if (word.empty() || *end != '\0') Fail("\"" + word + "\" is not a number");
        return v;
    }
    // 1 for a word meaning yes, 0 for one meaning no, -1 for any other.
    static int FlagWord(const std::string& v) {
        if (v == "yes" || v == "true" || v == "on" || v == "1") return 1;
        if (v == "no" || v == "false" || v == "off" || v == "0") return 0;
        return -1;
    }
    static bool IsFlagWord(const std::string& v) { return FlagWord(v) >= 0; }
    bool Flag(const std::vector<std::string>& w, size_t at) {
        if (at >= w.size()) return true;  // a bare flag word means yes
        const int flag = FlagWord(w[at]);
        if (flag < 0) Fail("\"" + w[at] + "\" is not yes or no");
        return flag == 1;
    }
    void Need(const std::vector<std::string>& w, size_t count) {
        if (w.size() < count) Fail("\"" + w[0] + "\" needs " + CountOf(int64_t(count) - 1, "value"));
    }
    // A setting of texts takes exactly so many: the words past them would be
    // dropped in silence.
    void NeedExactly(const std::vector<std::string>& w, size_t count) {
        Need(w, count);
        if (w.size() > count)
            Fail("\"" + w[0] + "\" takes " + CountOf(int64_t(count) - 1, "value") + ", not \"" + w[count] +
                 "\" too (a text with blanks goes in quotes)");
    }
    const std::string& Arg(const std::vector<std::string>& w, size_t at) {
        static const std::string empty;
        return at < w.size() ? w[at] : empty;
    }

    // Reads the indented lines of a block, calling fn for each settings line.
    template <typename Fn>
    void Block(int indent, Fn fn) {
        while (m_at < m_lines.size() && m_error.empty()) {
            const Line& l = m_lines[m_at];
            if (IsBlank(l)) {
                ++m_at;
                continue;
            }
            if (l.indent <= indent) return;
            ++m_at;
            m_lineNumber = l.number;
            bool opens = false;
            std::vector<std::string> w = Words(l.text, &opens);
            if (w.empty()) continue;
            fn(w, opens, l.indent);
        }
    }

    void TopLevel() {
        const Line& l = m_lines[m_at];
        if (IsBlank(l)) {
            ++m_at;
            return;
        }
        ++m_at;
        m_lineNumber = l.number;
        if (l.indent != 0) {
            Fail("an indented line outside a block");
            return;
        }
        bool opens = false;
        std::vector<std::string> w = Words(l.text, &opens);
        if (w.empty()) return;
        const std::string& k = w[0];
        static const char* kBlocks[] = {"script", "object", "room",   "timeline", "path",
                                        "sound",  "sprite", "background", "font", "shader"};
        if (w.size() >= 2 && (std::find(std::begin(kBlocks), std::end(kBlocks), k) != std::end(kBlocks) ||
                              k == "constant"))
            Define(k, w[1]);
        if (k == "script") {
            Need(w, 2);
            Script s;
            s.name = Arg(w, 1);
            if (opens) s.code = CodeAt(0, "script " + s.name);
            m_p->scripts.push_back(s);
        } else if (k == "object") {
            Need(w, 2);
            ObjectBlock(Arg(w, 1));
        } else if (k == "room") {
            Need(w, 2);
            RoomBlock(Arg(w, 1));
        } else if (k == "timeline") {
            Need(w, 2);
            TimelineBlock(Arg(w, 1));
        } else if (k == "path") {
            Need(w, 2);
            PathBlock(Arg(w, 1));
        } else if (k == "sound") {
            Need(w, 2);
            SoundBlock(Arg(w, 1));
        } else if (k == "sprite") {
            Need(w, 2);
            SpriteBlock(Arg(w, 1));
        } else if (k == "background") {
            Need(w, 2);
            BackgroundBlock(Arg(w, 1));
        } else if (k == "font") {
            Need(w, 2);
            FontBlock(Arg(w, 1));
        } else if (k == "shader") {
            Need(w, 2);
            ShaderBlock(Arg(w, 1));
        } else {
            Setting(w);
        }
    }

    void Setting(const std::vector<std::string>& w) {
        const std::string& k = w[0];
        Options& o = m_p->options;
        if (k == "game") NeedExactly(w, 2), m_p->name = Arg(w, 1);
        else if (k == "config") NeedExactly(w, 2), m_p->config = Arg(w, 1);
        else if (k == "display") NeedExactly(w, 2), m_p->displayName = Arg(w, 1);
        else if (k == "version") Need(w, 2), m_p->version = Int(Arg(w, 1));
        else if (k == "debug") m_p->debug = Flag(w, 1);
        else if (k == "window")
            Need(w, 3), m_p->windowWidth = AtLeastOne(Arg(w, 1), "window width"),
                        m_p->windowHeight = AtLeastOne(Arg(w, 2), "window height");
        else if (k == "flags") Need(w, 2), m_p->optionFlags = Unsigned(Arg(w, 1));
        else if (k == "gameid") Need(w, 2), m_p->gameId = Int(Arg(w, 1));
        else if (k == "steamappid") Need(w, 2), m_p->steamAppId = Int(Arg(w, 1));
        else if (k == "text") m_p->textPackage = Flag(w, 1);
        else if (k == "texturepage") Need(w, 2), m_p->texturePageSize = Int(Arg(w, 1));
        else if (k == "pageformat") {
            Need(w, 2);
            const std::string& f = Arg(w, 1);
            if (f == "png") m_p->pageFormat = PageFormat::PNG;
            else if (f == "bmp") m_p->pageFormat = PageFormat::BMP;
            else if (f == "tga") m_p->pageFormat = PageFormat::TGA;
            else if (f == "tga-rle") m_p->pageFormat = PageFormat::TGARunLength;
            else if (f == "bmp-rle") m_p->pageFormat = PageFormat::BMPRunLength;
            else Fail("page formats are png, bmp, bmp-rle, tga or tga-rle");
        }
        else if (k == "order") {
            m_p->roomOrder.assign(w.begin() + 1, w.end());
            for (const std::string& room : m_p->roomOrder) NameOf(room, "room");
        }
        else if (k == "constant") {
            // A quoted value is a text constant: the game reads a value text
            // in quotes as that text, and anything else as a number or a name.
            NeedExactly(w, 3);
            o.constants.emplace_back(Arg(w, 1), m_quoted.size() > 2 && m_quoted[2] ? "\"" + Arg(w, 2) + "\"" : Arg(w, 2));
        }
        else if (k == "fullscreen") o.fullScreen = Flag(w, 1);
        else if (k == "audioengine") o.audioEngine = Flag(w, 1);
        else if (k == "cursor") o.showCursor = Flag(w, 1);
        else if (k == "windowcolour") Need(w, 2), o.windowColour = Unsigned(Arg(w, 1));
        else if (k == "altenter") o.altEnter = Flag(w, 1);
        else if (k == "freeze") o.freezeWhenInactive = Flag(w, 1);
        else if (k == "abortonerrors") o.abortOnAllErrors = Flag(w, 1);
        else if (k == "strictvariables") o.uninitialisedAreErrors = Flag(w, 1);
        else Fail("unknown setting \"" + k + "\"");
    }

    void ObjectBlock(const std::string& name) {
        Object o;
        o.name = name;
        const size_t self = m_p->objects.size();
        std::set<std::tuple<int, int, std::string>> seen;  // the events so far, to refuse one twice
        Block(0, [&](const std::vector<std::string>& w, bool opens, int indent) {
            const std::string& k = w[0];
            if (k == "parent") Need(w, 2), o.parent = Arg(w, 1), NameOf(o.parent, "object");
            else if (k == "sprite") Need(w, 2), IndexOrName(Arg(w, 1), "sprite", [this, self](int v) { m_p->objects[self].sprite = v; });
            else if (k == "mask") Need(w, 2), IndexOrName(Arg(w, 1), "sprite", [this, self](int v) { m_p->objects[self].mask = v; });
            else if (k == "visible") o.visible = Flag(w, 1);
            else if (k == "solid") o.solid = Flag(w, 1);
            else if (k == "depth") Need(w, 2), o.depth = Int(Arg(w, 1));
            else if (k == "persistent") o.persistent = Flag(w, 1);
            else if (k == "physics") {
                // physics circle|box|polygon [density D] [restitution R] [friction F] [group G]
                //         [damping LINEAR ANGULAR] [sensor] [kinematic] [asleep]
                Need(w, 2);
                o.physics = true;
                const std::string& shape = Arg(w, 1);
                if (shape == "circle") o.shape = 0;
                else if (shape == "box") o.shape = 1;
                else if (shape == "polygon") o.shape = 2;
                else Fail("a physics shape is circle, box or polygon");
                for (size_t i = 2; i < w.size(); ++i) {
                    if (w[i] == "density" && i + 1 < w.size()) o.density = Real(w[++i]);
                    else if (w[i] == "restitution" && i + 1 < w.size()) o.restitution = Real(w[++i]);
                    else if (w[i] == "friction" && i + 1 < w.size()) o.friction = Real(w[++i]);
                    else if (w[i] == "group" && i + 1 < w.size()) o.group = Int(w[++i]);
                    else if (w[i] == "damping" && i + 2 < w.size())
                        o.linearDamping = Real(w[i + 1]), o.angularDamping = Real(w[i + 2]), i += 2;
                    else if (w[i] == "sensor") o.sensor = true;
                    else if (w[i] == "kinematic") o.kinematic = true;
                    else if (w[i] == "asleep") o.awake = false;
                    else Fail("unknown physics setting \"" + w[i] + "\"");
                }
            } else if (k == "point") {
                // A point of the physics shape; a circle's second point gives its radius.
                Need(w, 3);
                o.points.emplace_back(Real(Arg(w, 1)), Real(Arg(w, 2)));
            } else if (k == "event") {
                Need(w, 2);
                Event e;
                EventKind(w, &e);
                if (!seen.insert({e.kind, e.number, e.collisionWith}).second)
                    Fail("object " + name + " has event " + Words1(w) + " twice");
                // By name and by index one object is one event: compared once names are known.
                if (e.kind == 4) m_collisionEvents.push_back({m_lineNumber, self, e.collisionWith, e.number, Words1(w)});
                if (opens) e.code = CodeAt(indent, "object " + name + ", event " + Words1(w));
                o.events.push_back(e);
            } else Fail("unknown object setting \"" + k + "\"");
        });
        m_p->objects.push_back(o);
    }

    static std::string Words1(const std::vector<std::string>& w) {
        std::string text;
        for (size_t i = 1; i < w.size(); ++i) text += (i > 1 ? " " : "") + w[i];
        return text;
    }

    void EventKind(const std::vector<std::string>& w, Event* e) {
        static const char* kKinds[] = {"create", "destroy", "alarm", "step", "collision", "keyboard",
                                       "mouse", "other", "draw", "keypress", "keyrelease", "trigger"};
        const std::string& kind = Arg(w, 1);
        const std::string& number = Arg(w, 2);
        for (int i = 0; i < 12; ++i) {
            if (kind != kKinds[i]) continue;
            e->kind = i;
            if (number.empty()) return;
            if (i == 3 && number == "begin") e->number = 1;
            else if (i == 3 && number == "end") e->number = 2;
            else if ((i == 5 || i == 9 || i == 10) && !IsNumber(number)) {
                e->number = KeyCode(number);
                if (e->number < 0) Fail("unknown key \"" + number + "\" (a vk_ name, a letter or a key code)");
            } else if (i == 4 && !IsNumber(number)) {
                e->collisionWith = number;
                NameOf(number, "object");
            } else if (i == 3 && !IsNumber(number)) {
                Fail("a step is \"begin\", \"end\" or a number, not \"" + number + "\"");
            } else if (!IsNumber(number)) {
                Fail("\"" + number + "\" is not a number of a " + kind + " event");
            } else {
                e->number = Int(number);
                const long long n = std::strtoll(number.c_str(), nullptr, 0);
                if (i == 2 && (n < 0 || n > 11)) Fail("alarm " + number + " never runs: alarms are 0 to 11");
                // The game refuses a package holding an event number outside these.
                else if (n < 0 || n > kEventNumberLimit)
                    Fail("event " + kind + " " + number + " never runs: event numbers are 0 to " +
                         std::to_string(kEventNumberLimit) + " (the game would not load the package)");
            }
            return;
        }
        Fail("unknown event kind \"" + kind + "\"");
    }

    // A key event's key: a vk_ name, one letter or digit; -1 for anything else.
    static int KeyCode(const std::string& name) {
        static const std::pair<const char*, int> kKeys[] = {
            {"vk_nokey", 0}, {"vk_anykey", 1}, {"vk_backspace", 8}, {"vk_tab", 9}, {"vk_enter", 13},
            {"vk_return", 13}, {"vk_shift", 16}, {"vk_control", 17}, {"vk_alt", 18}, {"vk_pause", 19},
            {"vk_escape", 27}, {"vk_space", 32}, {"vk_pageup", 33}, {"vk_pagedown", 34}, {"vk_end", 35},
            {"vk_home", 36}, {"vk_left", 37}, {"vk_up", 38}, {"vk_right", 39}, {"vk_down", 40},
            {"vk_printscreen", 44}, {"vk_insert", 45}, {"vk_delete", 46}, {"vk_multiply", 106}, {"vk_add", 107},
            {"vk_subtract", 109}, {"vk_decimal", 110}, {"vk_divide", 111}, {"vk_lshift", 160}, {"vk_rshift", 161},
            {"vk_lcontrol", 162}, {"vk_rcontrol", 163}, {"vk_lalt", 164}, {"vk_ralt", 165}};
        for (const auto& [key, code] : kKeys)
            if (name == key) return code;
        if (name.rfind("vk_numpad", 0) == 0 && name.size() == 10 && std::isdigit(static_cast<unsigned char>(name[9])))
            return 96 + (name[9] - '0');
        if (name.rfind("vk_f", 0) == 0 && name.size() > 4 && name.size() <= 6) {
            const int n = std::atoi(name.c_str() + 4);
            if (n >= 1 && n <= 12 && std::to_string(n) == name.substr(4)) return 111 + n;
        }
        if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])))
            return std::toupper(static_cast<unsigned char>(name[0]));
        return -1;
    }

    void RoomBlock(const std::string& name) {
        Room r;
        r.name = name;
        const size_t self = m_p->rooms.size();
        int firstViewLine = 0;
        bool viewsWritten = false;
        Block(0, [&](const std::vector<std::string>& w, bool opens, int indent) {
            const std::string& k = w[0];
            if (k == "size") Need(w, 3), r.width = Int(Arg(w, 1)), r.height = Int(Arg(w, 2));
            else if (k == "speed") Need(w, 2), r.speed = AtLeastOne(Arg(w, 1), "room speed");
            else if (k == "caption") NeedExactly(w, 2), r.caption = Arg(w, 1);
            else if (k == "persistent") r.persistent = Flag(w, 1);
            else if (k == "colour") Need(w, 2), r.colour = Unsigned(Arg(w, 1));
            else if (k == "showcolour") r.showColour = Flag(w, 1);
            else if (k == "creation") {
                if (opens) r.creation = CodeAt(indent, "room " + name + ", creation code");
            } else if (k == "instance") {
                Need(w, 4);
                Instance in;
                in.object = Arg(w, 1);
                NameOf(in.object, "object");
                in.x = Int(Arg(w, 2));
                in.y = Int(Arg(w, 3));
                for (size_t i = 4; i < w.size(); ++i) {
                    if (w[i] == "id" && i + 1 < w.size()) in.id = Int(w[++i]);
                    else if (w[i] == "scale" && i + 2 < w.size()) in.scaleX = Real(w[i + 1]), in.scaleY = Real(w[i + 2]), i += 2;
                    else if (w[i] == "rotation" && i + 1 < w.size()) in.rotation = Real(w[++i]);
                    else if (w[i] == "colour" && i + 1 < w.size()) in.colour = Unsigned(w[++i]);
                    else if (w[i] == "name" && i + 1 < w.size()) in.debugName = w[++i];
                    else Fail("unknown instance setting \"" + w[i] + "\"");
                }
                if (opens) in.creation = CodeAt(indent, "room " + name + ", instance of " + in.object);
                r.instances.push_back(in);
            } else if (k == "views") r.views = Flag(w, 1), viewsWritten = true;
            else if (k == "clearviews") r.clearViews = Flag(w, 1);
            else if (k == "cleardisplay") r.clearDisplay = Flag(w, 1);
            else if (k == "physics") {
                Need(w, 4);
                r.physics = true;
                r.gravityX = Real(Arg(w, 1));
                r.gravityY = Real(Arg(w, 2));
                r.pixelsToMetres = Real(Arg(w, 3));
            } else if (k == "background") {
                // background INDEX [at X Y] [hidden] [foreground] [tiled H V] [speed H V] [stretch]
                Need(w, 2);
                RoomBackgroundLayer b;
                const size_t layer = r.backgrounds.size();
                IndexOrName(Arg(w, 1), "background",
                            [this, self, layer](int v) { m_p->rooms[self].backgrounds[layer].background = v; });
                for (size_t i = 2; i < w.size(); ++i) {
                    if (w[i] == "at" && i + 2 < w.size()) b.x = Int(w[i + 1]), b.y = Int(w[i + 2]), i += 2;
                    else if (w[i] == "hidden") b.visible = false;
                    else if (w[i] == "foreground") b.foreground = true;
                    else if (w[i] == "tiled") {
                        // "tiled" alone or with one flag tiles both ways; two flags each way.
                        const bool one = i + 1 < w.size() && IsFlagWord(w[i + 1]);
                        const bool two = one && i + 2 < w.size() && IsFlagWord(w[i + 2]);
                        if (two) b.htiled = Flag(w, i + 1), b.vtiled = Flag(w, i + 2), i += 2;
                        else if (one) b.htiled = b.vtiled = Flag(w, i + 1), i += 1;
                        else b.htiled = b.vtiled = true;
                    }
                    else if (w[i] == "speed" && i + 2 < w.size()) b.hspeed = Int(w[i + 1]), b.vspeed = Int(w[i + 2]), i += 2;
                    else if (w[i] == "stretch") b.stretch = true;
                    else Fail("unknown background setting \"" + w[i] + "\"");
                }
                r.backgrounds.push_back(b);
            } else if (k == "view") {
                // view [hidden] [view X Y W H] [port X Y W H] [border H V] [speed H V] [follow OBJECT]
                if (firstViewLine == 0) firstViewLine = m_lineNumber;
                RoomView v;
                auto four = [&](size_t i, int* a, int* b, int* c, int* d) {
                    *a = Int(w[i + 1]), *b = Int(w[i + 2]), *c = Int(w[i + 3]), *d = Int(w[i + 4]);
                };
                for (size_t i = 1; i < w.size(); ++i) {
                    if (w[i] == "hidden") v.visible = false;
                    else if (w[i] == "view" && i + 4 < w.size()) four(i, &v.xview, &v.yview, &v.wview, &v.hview), i += 4;
                    else if (w[i] == "port" && i + 4 < w.size()) four(i, &v.xport, &v.yport, &v.wport, &v.hport), i += 4;
                    else if (w[i] == "border" && i + 2 < w.size()) v.hborder = Int(w[i + 1]), v.vborder = Int(w[i + 2]), i += 2;
                    else if (w[i] == "speed" && i + 2 < w.size()) v.hspeed = Int(w[i + 1]), v.vspeed = Int(w[i + 2]), i += 2;
                    else if (w[i] == "follow" && i + 1 < w.size()) v.follow = w[++i], NameOf(v.follow, "object");
                    else Fail("unknown view setting \"" + w[i] + "\"");
                }
                r.viewList.push_back(v);
            } else if (k == "tile") {
                // tile BACKGROUND X Y LEFT TOP WIDTH HEIGHT DEPTH [id N] [scale X Y] [colour C]
                Need(w, 9);
                Tile t;
                const size_t tile = r.tiles.size();
                IndexOrName(Arg(w, 1), "background", [this, self, tile](int v) { m_p->rooms[self].tiles[tile].background = v; });
                t.x = Int(Arg(w, 2));
                t.y = Int(Arg(w, 3));
                t.left = Int(Arg(w, 4));
                t.top = Int(Arg(w, 5));
                t.width = Int(Arg(w, 6));
                t.height = Int(Arg(w, 7));
                t.depth = Int(Arg(w, 8));
                for (size_t i = 9; i < w.size(); ++i) {
                    if (w[i] == "id" && i + 1 < w.size()) t.id = Int(w[++i]);
                    else if (w[i] == "scale" && i + 2 < w.size()) t.scaleX = Real(w[i + 1]), t.scaleY = Real(w[i + 2]), i += 2;
                    else if (w[i] == "colour" && i + 1 < w.size()) t.colour = Unsigned(w[++i]);
                    else Fail("unknown tile setting \"" + w[i] + "\"");
                }
                m_roomChecks.push_back({m_lineNumber, self, r.tiles.size(), false});
                r.tiles.push_back(t);
            } else Fail("unknown room setting \"" + k + "\"");
        });
        // Views are off in a room without "views": its view lines would be kept and never used.
        if (firstViewLine != 0 && !viewsWritten) m_roomChecks.push_back({firstViewLine, self, 0, true});
        m_p->rooms.push_back(r);
    }

    void TimelineBlock(const std::string& name) {
        Timeline t;
        t.name = name;
        Block(0, [&](const std::vector<std::string>& w, bool opens, int indent) {
            if (w[0] != "moment") {
                Fail("unknown timeline setting \"" + w[0] + "\"");
                return;
            }
            Need(w, 2);
            Code code;
            if (opens) code = CodeAt(indent, "timeline " + name + ", moment " + Arg(w, 1));
            t.moments.emplace_back(Int(Arg(w, 1)), code);
        });
        m_p->timelines.push_back(t);
    }

    // An image from the words after its keyword (at `at`).
    Image ImageWords(const std::vector<std::string>& w, size_t at) {
        Image image;
        const std::string& kind = Arg(w, at);
        if (kind == "fill") {
            Need(w, at + 4);
            image = FilledImage(Int(Arg(w, at + 1)), Int(Arg(w, at + 2)), Unsigned(Arg(w, at + 3)));
        } else if (kind == "disc") {
            Need(w, at + 3);
            image = DiscImage(Int(Arg(w, at + 1)), Unsigned(Arg(w, at + 2)));
        } else {
            Need(w, at + 1);
            std::string path = kind;
            if (!m_baseDir.empty() && !path.empty() && path[0] != '/') path = m_baseDir + "/" + path;
            std::string error;
            if (!LoadImageFile(path, &image, &error)) Fail(error);
        }
        if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096)
            Fail("an image must be 1 to 4096 pixels each way");
        return image;
    }

    static void VectorFrame(VectorSprite* v) {
        VectorFrameData f;
        std::copy(v->bounds, v->bounds + 4, f.bounds);
        v->frames.push_back(f);
    }

    void VectorStart(const std::vector<std::string>& w, Sprite* sp) {
        Need(w, 3);
        VectorSprite v;
        const float width = Real(Arg(w, 1)), height = Real(Arg(w, 2));
        if (!(width > 0 && height > 0 && width <= 4096 && height <= 4096))
            Fail("a vector sprite is 1 to 4096 pixels each way");
        v.bounds[1] = width;
        v.bounds[3] = height;
        VectorFrame(&v);
        sp->vector = v;
    }

    // shape|clip rect X Y W H | polygon X1 Y1 X2 Y2 X3 Y3 ..., then the fill for a shape.
    void VectorShape(const std::vector<std::string>& w, Sprite* sp) {
        if (!sp->vector) {
            Fail("\"" + w[0] + "\" needs \"vector\" first");
            return;
        }
        VectorSprite& v = *sp->vector;
        const bool clip = w[0] == "clip";
        std::vector<float> points;
        size_t at = 2;
        if (Arg(w, 1) == "rect") {
            Need(w, 6);
            const float x = Real(Arg(w, 2)), y = Real(Arg(w, 3)), width = Real(Arg(w, 4)), height = Real(Arg(w, 5));
            points = {x, y, x + width, y, x + width, y + height, x, y + height};
            at = 6;
        } else if (Arg(w, 1) == "polygon") {
            while (at + 1 < w.size() && (std::isdigit(static_cast<unsigned char>(w[at][0])) || w[at][0] == '-' ||
                                         w[at][0] == '.')) {
                points.push_back(Real(w[at]));
                points.push_back(Real(w[at + 1]));
                at += 2;
            }
            if (points.size() < 6) Fail("a polygon needs three points or more");
        } else {
            Fail("a shape is rect or polygon");
            return;
        }
        float box[4] = {points[0], points[1], points[0], points[1]};  // left, top, right, bottom
        for (size_t i = 0; i < points.size(); i += 2) {
            box[0] = std::min(box[0], points[i]), box[1] = std::min(box[1], points[i + 1]);
            box[2] = std::max(box[2], points[i]), box[3] = std::max(box[3], points[i + 1]);
        }
        const float bw = std::max(box[2] - box[0], 1.0f), bh = std::max(box[3] - box[1], 1.0f);
        VectorFillStyle fill;
        const int id = int(v.items.size()) + 1;
        if (clip) {
            fill.colour = 0xFFFFFFFFu;
        } else {
            const std::string& kind = Arg(w, at);
            if (kind == "solid") {
                Need(w, at + 2);
                fill.colour = Unsigned(Arg(w, at + 1));
            } else if (kind == "linear" || kind == "radial") {
                Need(w, at + 3);
                fill = VectorGradient(kind == "linear" ? 0 : 1, box[0], box[1], bw, bh,
                                      {{0, Unsigned(Arg(w, at + 1))}, {255, Unsigned(Arg(w, at + 2))}});
            } else if (kind == "bitmap") {
                v.items.push_back(VectorBitmapItem(id + 1000, ImageWords(w, at + 1)));
                fill = VectorBitmapFill(id + 1000, box[0], box[1]);
            } else {
                Fail("a shape's fill is solid, linear, radial or bitmap");
                return;
            }
        }
        v.items.push_back(VectorShapeItem(id, fill, VectorPolygonPath(points)));
        VectorFrameData& frame = v.frames.back();
        VectorEntryData e;
        e.item = int(v.items.size()) - 1;
        e.depth = int(frame.entries.size()) + 1;
        if (clip) e.clipDepth = 65535;
        frame.entries.push_back(e);
    }

    void SpriteBlock(const std::string& name) {
        Sprite sp;
        sp.name = name;
        Block(0, [&](const std::vector<std::string>& w, bool, int) {
            const std::string& k = w[0];
            if (k == "origin") Need(w, 3), sp.xorigin = Int(Arg(w, 1)), sp.yorigin = Int(Arg(w, 2));
            else if (k == "frame") sp.frames.push_back(ImageWords(w, 1));
            else if (k == "skeleton") {
                Need(w, 4);
                std::string paths[3];
                for (size_t i = 0; i < 3; ++i) {
                    paths[i] = Arg(w, 1 + i);
                    if (!m_baseDir.empty() && !paths[i].empty() && paths[i][0] != '/') paths[i] = m_baseDir + "/" + paths[i];
                }
                SkeletonFiles files;
                std::string error;
                if (!LoadSkeletonFiles(paths[0], paths[1], paths[2], &files, &error)) Fail(error);
                sp.skeleton = files;
            }
            else if (k == "vector") VectorStart(w, &sp);
            else if (k == "shape" || k == "clip") VectorShape(w, &sp);
            else if (k == "vframe") {
                if (!sp.vector) Fail("\"vframe\" needs \"vector\" first");
                else VectorFrame(&*sp.vector);
            }
            else if (k == "precise") sp.precise = Flag(w, 1);
            else if (k == "transparent") sp.transparent = Flag(w, 1);
            else if (k == "smooth") sp.smooth = Flag(w, 1);
            else if (k == "preload") sp.preload = Flag(w, 1);
            else if (k == "box") {
                Need(w, 2);
                const std::string& mode = Arg(w, 1);
                if (mode == "auto") sp.bboxMode = 0;
                else if (mode == "full") sp.bboxMode = 1;
                else if (mode == "manual") {
                    Need(w, 6);
                    sp.bboxMode = 2;
                    for (int i = 0; i < 4; ++i) sp.bbox[i] = Int(Arg(w, size_t(2 + i)));
                } else Fail("a box is auto, full or manual");
            } else if (k == "masks") {
                Need(w, 2);
                const std::string& m = Arg(w, 1);
                if (m == "separate") sp.masks = Masks::Separate;
                else if (m == "shared") sp.masks = Masks::Shared;
                else if (m == "none") sp.masks = Masks::None;
                else Fail("masks are separate, shared or none");
            } else Fail("unknown sprite setting \"" + k + "\"");
        });
        m_p->sprites.push_back(sp);
    }

    void FontBlock(const std::string& name) {
        Font f;
        f.name = name;
        int trueTypeLine = 0, rangeLine = 0;
        Block(0, [&](const std::vector<std::string>& w, bool, int) {
            const std::string& k = w[0];
            if (k == "truetype") {
                Need(w, 3);
                trueTypeLine = m_lineNumber;
                f.trueTypeFile = Arg(w, 1);
                if (!m_baseDir.empty() && f.trueTypeFile[0] != '/') f.trueTypeFile = m_baseDir + "/" + f.trueTypeFile;
                f.size = Int(Arg(w, 2));
            } else if (k == "strip") {
                Need(w, 4);
                f.stripFrames = Int(Arg(w, 1));
                f.stripCharacters = Arg(w, 2);
                Image strip = ImageWords(w, 3);
                f.stripWidth = strip.width;
                f.stripHeight = strip.height;
                f.stripPixels = strip.pixels;
                f.size = strip.height;
            } else if (k == "range") {
                Need(w, 3), f.first = Int(Arg(w, 1)), f.last = Int(Arg(w, 2));
                rangeLine = m_lineNumber;
            } else if (k == "face") Need(w, 2), f.faceName = Arg(w, 1);
            else if (k == "bold") f.bold = Flag(w, 1);
            else if (k == "italic") f.italic = Flag(w, 1);
            else if (k == "scale") Need(w, 3), f.scaleX = Real(Arg(w, 1)), f.scaleY = Real(Arg(w, 2));
            else if (k == "separation") Need(w, 2), f.separation = Int(Arg(w, 1));
            else if (k == "proportional") f.proportional = Flag(w, 1);
            else Fail("unknown font setting \"" + k + "\"");
        });
        // The file must load and give glyphs at that size; the writer draws them again when it writes.
        Image sheet;
        std::vector<FontGlyphRecord> glyphs;
        std::string fault;
        if (trueTypeLine > 0 && m_error.empty()) {
            // What the range gives (no characters, too many) is said at the range, when the font has one.
            const int sheetLine = rangeLine > 0 ? rangeLine : trueTypeLine;
            if (!BuildFontSheet(f, &sheet, &glyphs, &fault)) {
                const bool ofRange = fault.find("range") != std::string::npos || fault.find("sheet") != std::string::npos;
                FailAt(ofRange ? sheetLine : trueTypeLine, fault);
            } else {
                m_fontSheets.push_back({sheetLine, f.name, sheet.width, sheet.height});
            }
        }
        m_p->fonts.push_back(f);
    }

    void BackgroundBlock(const std::string& name) {
        Background b;
        b.name = name;
        Block(0, [&](const std::vector<std::string>& w, bool, int) {
            const std::string& k = w[0];
            if (k == "image") b.image = ImageWords(w, 1);
            else if (k == "transparent") b.transparent = Flag(w, 1);
            else if (k == "smooth") b.smooth = Flag(w, 1);
            else if (k == "preload") b.preload = Flag(w, 1);
            else Fail("unknown background setting \"" + k + "\"");
        });
        m_p->backgrounds.push_back(b);
    }

    void PathBlock(const std::string& name) {
        Path p;
        p.name = name;
        Block(0, [&](const std::vector<std::string>& w, bool, int) {
            const std::string& k = w[0];
            if (k == "kind") Need(w, 2), p.kind = Int(Arg(w, 1));
            else if (k == "closed") p.closed = Flag(w, 1);
            else if (k == "precision") Need(w, 2), p.precision = Int(Arg(w, 1));
            else if (k == "point") {
                Need(w, 3);
                PathPoint pt;
                pt.x = Real(Arg(w, 1));
                pt.y = Real(Arg(w, 2));
                if (w.size() > 3) pt.speed = Real(Arg(w, 3));
                p.points.push_back(pt);
            } else Fail("unknown path setting \"" + k + "\"");
        });
        m_p->paths.push_back(p);
    }

    // A shader from two HLSL files: "vertex FILE", "pixel FILE", "attribute NAME".
    void ShaderBlock(const std::string& name) {
        Shader s;
        s.name = name;
        auto read = [&](const std::string& file, std::string* out) {
            std::string path = file;
            if (!m_baseDir.empty() && !path.empty() && path[0] != '/') path = m_baseDir + "/" + path;
            std::ifstream in(path, std::ios::binary);
            if (!in) return Fail("shader file \"" + path + "\" cannot be read");
            std::ostringstream text;
            text << in.rdbuf();
            *out = text.str();
        };
        Block(0, [&](const std::vector<std::string>& w, bool, int) {
            const std::string& k = w[0];
            if (k == "vertex") Need(w, 2), read(Arg(w, 1), &s.vertex);
            else if (k == "pixel") Need(w, 2), read(Arg(w, 1), &s.pixel);
            else if (k == "attribute") Need(w, 2), s.attributes.push_back(Arg(w, 1));
            else Fail("unknown shader setting \"" + k + "\"");
        });
        m_p->shaders.push_back(s);
    }

    // A sound's lines that decide how it plays, kept until the whole project
    // is read: the sound system ("audioengine") may be set after the sound.
    struct SoundLines {
        size_t sound;
        int mp3Line, fileLine, kindLine, extensionLine;
        std::string path;  // where a file it plays by name would lie beside the project
        int heldLine;      // the line that put its image in the package (tone or file); 0: none
        bool heldOgg;      // that image is Ogg Vorbis (else WAV)
    };
    // That file, read when a check needs it. One that is there but cannot be
    // read (no permission, a folder, a link to nothing) is said with why:
    // left out in silence, the game would play nothing.
    // With music, the file is also checked as MP3 music where it lies
    // (*music says whether it passes, *notMusic why not), so a song is read
    // into memory once.
    enum class Beside { None, Read, Unreadable };
    static Beside ReadBeside(const SoundLines& l, std::string* bytes, std::string* why, bool* music = nullptr,
                             std::string* notMusic = nullptr) {
        struct stat st;
        if (l.path.empty() || (lstat(l.path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)))
            return Beside::None;
        const int fd = open(l.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *why = std::strerror(errno);
            return Beside::Unreadable;
        }
        std::string text;
        bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (!whole) *why = "it is not a plain file";
        else text.reserve(size_t(st.st_size));  // grown by doubling, a song would be held twice on the way
        char block[65536];
        for (ssize_t n = 1; whole && n != 0;) {
            n = read(fd, block, sizeof block);
            if (n > 0) text.append(block, size_t(n));
            else if (n < 0 && errno != EINTR) whole = false, *why = std::strerror(errno);
        }
        if (whole && music != nullptr) *music = CheckMp3MusicFile(fd, notMusic);
        close(fd);
        if (!whole) return Beside::Unreadable;
        *bytes = std::move(text);
        return Beside::Read;
    }
    std::vector<SoundLines> m_soundLines;

    static bool MusicName(const std::string& file) {
        static const char* kEndings[] = {".mp3", ".mid", ".midi"};
        return std::any_of(std::begin(kEndings), std::end(kEndings),
                           [&](const char* end) { return file.ends_with(end); });
    }

    void CheckSounds() {
        for (const SoundLines& l : m_soundLines) {
            if (!m_error.empty()) return;
            Sound* snd = &m_p->sounds[l.sound];
            if (m_p->options.audioEngine) StreamNeeds(snd, l);
            else MusicNeeds(snd, l);
        }
    }

    // What a sound whose image is in the package is called in a refusal.
    static std::string HeldWhat(const Sound& snd, const SoundLines& l) {
        if (l.heldOgg) return "the Ogg Vorbis file " + snd.file;
        return l.heldLine == l.fileLine ? "the WAV file " + snd.file : std::string("its tone");
    }
    int KindOrHeldLine(const SoundLines& l) const { return l.kindLine > 0 ? l.kindLine : l.heldLine; }

    // Without the audio engine a sound plays from its image in the package
    // only as a WAV sound of kind 0 or 2: the player reads WAV images alone,
    // kinds 1 and 3 are music played by file name (never from the package),
    // and other kinds get no sound at all; a kind other than 0 with an
    // extension starting ".mp3" makes it music too.
    void HeldMusicNeeds(const Sound& snd, const SoundLines& l) {
        if (l.heldOgg)
            return FailAt(l.heldLine, "a game without the audio engine plays WAV sounds only, so the Ogg Vorbis file " +
                                          snd.file + " would never play (a .wav file, or audioengine)");
        if (snd.kind != 0 && snd.kind != 2)
            return FailAt(KindOrHeldLine(l),
                          "a game without the audio engine plays a sound from the package only with kind 0 or 2 "
                          "(kinds 1 and 3 are music played by its file's name), so " + HeldWhat(snd, l) +
                              " would never play (leave the kind out, or mp3tone for music)");
        if (snd.kind == 2 && l.extensionLine > 0 && snd.extension.compare(0, 4, ".mp3") == 0)
            return FailAt(l.extensionLine, "a game without the audio engine plays a sound of kind 2 with the "
                                           "extension .mp3 as music by its file's name, so " + HeldWhat(snd, l) +
                                               " would never play (leave the extension out)");
    }

    // A streamed file goes beside the package, where the game opens it by
    // its name: a name with a folder in it has no place there.
    void StreamBeside(Sound* snd, const SoundLines& l, std::string bytes) {
        if (snd->file.find_first_of("/\\") != std::string::npos) {
            const std::string plain = snd->file.substr(snd->file.find_last_of("/\\") + 1);
            return FailAt(l.fileLine, "a streamed file is written beside the package and opened there by its name, "
                                      "so " + snd->file + " can take no folder (file " + plain +
                                          ", with the file beside the project)");
        }
        snd->streamFile = std::move(bytes);
    }

    // With the audio engine a sound whose image is in the package plays from
    // it by its kind: 0 and below and 101 as a WAV image, 102 and 103 as Ogg
    // Vorbis; kinds 1 to 100 stream the Ogg Vorbis file of its name from the
    // game's folder instead (an Ogg file is written there; a WAV image never
    // streams), and kinds past 103 are none the engine knows.
    void HeldStreamNeeds(Sound* snd, const SoundLines& l) {
        const int k = snd->kind;
        if (k > 103)
            return FailAt(KindOrHeldLine(l), "the audio engine knows no kind past 103, so " + HeldWhat(*snd, l) +
                                                 " would never play (leave the kind out)");
        if (k >= 1 && k <= 100) {
            if (!l.heldOgg)
                return FailAt(KindOrHeldLine(l), "with the audio engine a sound of kind 1 to 100 is streamed from the "
                                                 "Ogg Vorbis file " + snd->file + " in the game's folder, so " +
                                                     HeldWhat(*snd, l) +
                                                     " would never play (leave the kind out, or an .ogg file)");
            StreamBeside(snd, l, snd->audio);
            snd->audio.clear();  // the engine streams it from its file alone
            return;
        }
        const bool oggKind = k == 102 || k == 103;
        if (oggKind && !l.heldOgg)
            return FailAt(KindOrHeldLine(l), "with the audio engine kinds 102 and 103 play Ogg Vorbis data, so " +
                                                 HeldWhat(*snd, l) + " would never play (leave the kind out)");
        if (!oggKind && l.heldOgg)
            return FailAt(KindOrHeldLine(l), "with the audio engine kind " + std::to_string(k) +
                                                 " plays a WAV image, so " + HeldWhat(*snd, l) +
                                                 " would never play (kind 102 or 103, or leave the kind out)");
    }

    // Without the audio engine, a sound whose file name ends in ".mp3" plays
    // through the music player by that name from the game's folder, and one
    // ending in ".mid" or ".midi" plays the .mp3 of the same base name; only
    // when its extension starts with ".mp3" and its kind is not 0 (a sound of
    // kind 0 needs its sound in the package). The game compares those
    // endings as written, so "up.MP3" would never play, and a tone named so
    // goes to the music player too and is never heard. Without a kind line
    // such a sound is background music, kind 1, and a MIDI name without an
    // extension line gets ".mp3"; a line that stops it playing is refused
    // with the fix.
    void MusicNeeds(Sound* snd, const SoundLines& l) {
        if (!snd->audio.empty() && MusicName(snd->file)) {
            const std::string base = snd->file.substr(0, snd->file.rfind('.'));
            return FailAt(l.fileLine, "a game without the audio engine plays a sound named " + snd->file +
                                          " as music from the file " + base +
                                          ".mp3 in the game's folder, so its tone would never play (file " +
                                          snd->name + ".wav, or mp3tone for music)");
        }
        if (!snd->audio.empty()) return HeldMusicNeeds(*snd, l);
        if (snd->audio.empty() && l.fileLine > 0 && !MusicName(snd->file) && MusicName(Lower(snd->file))) {
            const size_t dot = snd->file.rfind('.');
            const std::string fixed = snd->file.substr(0, dot) + Lower(snd->file.substr(dot));
            return FailAt(l.fileLine, "the game plays music only by a name ending in .mp3, .mid or .midi in lower "
                                      "case, so " + snd->file + " would never play (file " + fixed +
                                          (l.mp3Line > 0 ? ")" : ", with the file beside the game named so)"));
        }
        const bool mp3File = snd->audio.empty() && MusicName(snd->file);
        if (l.mp3Line == 0 && !mp3File) return;
        if (l.mp3Line > 0 && !mp3File)
            return FailAt(l.fileLine > 0 ? l.fileLine : l.mp3Line,
                          "an mp3tone sound is played by its file's name, which must end in .mp3 or .mid (file " +
                              snd->name + ".mp3, or no file line)");
        // The game opens it by its name (a MIDI name's .mp3): a name the
        // music player cannot open never plays, whatever the file holds.
        const std::string opened = MusicFileName(*snd);
        std::string fault;
        if (!CheckMusicName(opened, &fault))
            return FailAt(l.fileLine > 0 ? l.fileLine : l.mp3Line,
                          "the music " + opened + " would never play: " + fault + " (another file name)");
        if (l.mp3Line > 0 && !CheckMp3Music(snd->musicFile, &fault))
            return FailAt(l.mp3Line, "the MP3 tone " + fault + " (a longer tone)");
        if (l.mp3Line == 0) MusicBeside(snd, l);
        if (!m_error.empty()) return;
        if (l.extensionLine > 0 && snd->extension.compare(0, 4, ".mp3") != 0)
            return FailAt(l.extensionLine, "MP3 music plays only with the extension .mp3 (extension .mp3, or no "
                                           "extension line)");
        if (l.extensionLine == 0 && !snd->file.ends_with(".mp3")) snd->extension = ".mp3";
        if (l.kindLine == 0) snd->kind = 1;
        else if (snd->kind == 0)
            FailAt(l.kindLine, "MP3 music never plays as a sound of kind 0: write kind 1 (background music), or "
                               "leave the kind out");
    }

    // Music played by its name opens the .mp3 of the name's base in the
    // game's folder: that file beside the project must hold MPEG audio, and
    // it goes beside the package, so the game finds it wherever it is
    // packed. An absolute name is played from where it is; a name with a
    // folder in it has no place beside the package.
    void MusicBeside(Sound* snd, const SoundLines& l) {
        if (l.path.empty() || snd->file[0] == '/' || snd->file[0] == '\\') return;
        SoundLines mp3 = l;
        mp3.path = l.path.substr(0, l.path.rfind('.')) + ".mp3";
        std::string bytes, fault, notMusic;
        bool music = false;
        const Beside beside = ReadBeside(mp3, &bytes, &fault, &music, &notMusic);
        if (beside == Beside::None) return;  // left to the game's folder
        if (beside == Beside::Unreadable)
            return FailAt(l.fileLine, "cannot read the music file " + mp3.path + " (" + fault + ")");
        if (!music) return FailAt(l.fileLine, "the music file " + mp3.path + " " + notMusic);
        if (snd->file.find_first_of("/\\") != std::string::npos) {
            const std::string plain = snd->file.substr(snd->file.find_last_of("/\\") + 1);
            return FailAt(l.fileLine, "music played by its name is written beside the package and opened there, so " +
                                          snd->file + " can take no folder (file " + plain +
                                          ", with the file beside the project)");
        }
        snd->musicFile = std::move(bytes);
    }

    // With the audio engine a sound of kind 1 to 100 streams the file of its
    // exact name from the game's folder, decoding it as Ogg Vorbis: an MP3
    // never plays there, whatever its name, and a name's case is the file's.
    // A music name (.mp3, .mid, .midi in any case) is streamed unless a kind
    // line says otherwise; a kind that keeps such a sound from streaming, or
    // a file beside the project that does not decode, is refused.
    void StreamNeeds(Sound* snd, const SoundLines& l) {
        if (l.mp3Line > 0)
            return FailAt(l.mp3Line, "the audio engine streams Ogg Vorbis files only, so the MP3 music of an "
                                     "mp3tone would never play (an .ogg file with kind 1, or leave out "
                                     "audioengine)");
        if (!snd->audio.empty()) return HeldStreamNeeds(snd, l);
        if (l.fileLine == 0) return;
        const bool music = MusicName(Lower(snd->file));
        if (l.kindLine == 0 && music) snd->kind = 1;
        const bool streamed = snd->kind >= 1 && snd->kind <= 100;
        std::string bytes, unread;
        const Beside found = ReadBeside(l, &bytes, &unread);
        const bool beside = found == Beside::Read;
        if (!streamed && (music || found != Beside::None))
            return FailAt(l.kindLine > 0 ? l.kindLine : l.fileLine,
                          "with the audio engine a sound played from its file streams only with a kind of 1 to 100 "
                          "(kind 1, or leave the kind out)");
        if (streamed && found == Beside::Unreadable)
            return FailAt(l.fileLine, "cannot read the streamed file " + l.path + " (" + unread + ")");
        SoundFormat format = SoundFormat::Wav;
        std::string fault;
        if (!streamed || !beside) return;
        if (CheckSoundImage(bytes, &format, &fault) && format == SoundFormat::Ogg)
            return StreamBeside(snd, l, std::move(bytes));
        // What it is instead, read where it lies.
        std::string notMp3;
        const int fd = open(l.path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool mp3 = fd >= 0 && CheckMp3MusicFile(fd, &notMp3);
        if (fd >= 0) close(fd);
        FailAt(l.fileLine, "the audio engine streams " + snd->file + " as Ogg Vorbis, and it " +
                               (mp3 ? "is MP3 music, which plays only in a game without the audio engine"
                                    : fault.empty() ? std::string("is not one") : fault) +
                               " (an .ogg file, or leave out audioengine)");
    }

    // A sound whose image is a generated tone: "tone <hertz> <seconds>";
    // "mp3tone <hertz> <seconds>" makes the MP3 music file the legacy system
    // plays by name (the file name turns to .mp3 unless one was given).
    void SoundBlock(const std::string& name) {
        Sound snd;
        snd.name = name;
        snd.file = name + ".wav";
        int fileLine = 0, kindLine = 0, extensionLine = 0, mp3Line = 0, toneLine = 0;
        Block(0, [&](const std::vector<std::string>& w, bool, int) {
            const std::string& k = w[0];
            if (k == "file") Need(w, 2), snd.file = Arg(w, 1), fileLine = m_lineNumber;
            else if (k == "kind") Need(w, 2), snd.kind = Int(Arg(w, 1)), kindLine = m_lineNumber;
            else if (k == "volume") Need(w, 2), snd.volume = Real(Arg(w, 1));
            else if (k == "pan") Need(w, 2), snd.pan = Real(Arg(w, 1));
            else if (k == "preload") snd.preload = Flag(w, 1);
            else if (k == "tone")
                Need(w, 3), snd.audio = MakeToneWav(Real(Arg(w, 1)), Real(Arg(w, 2))), toneLine = m_lineNumber;
            else if (k == "extension") Need(w, 2), snd.extension = Arg(w, 1), extensionLine = m_lineNumber;
            else if (k == "effects") Need(w, 2), snd.effects = Int(Arg(w, 1));
            else if (k == "mp3tone") {
                Need(w, 3);
                mp3Line = m_lineNumber;
                snd.musicFile = MakeToneMp3(Real(Arg(w, 1)), Real(Arg(w, 2)));
                if (snd.musicFile.empty()) Fail("the MP3 tone cannot be encoded");
                if (snd.file == name + ".wav") snd.file = name + ".mp3";
            } else Fail("unknown sound setting \"" + k + "\"");
        });
        // A WAV or Ogg file named beside the project is the sound's image; it
        // must decode, whatever its name says it is. MP3 music beside the
        // project must start with a frame; the game plays it by name.
        const std::string extension = snd.file.size() > 4 ? Lower(snd.file.substr(snd.file.size() - 4)) : "";
        std::string path = snd.file;
        if (!m_baseDir.empty() && !path.empty() && path[0] != '/') path = m_baseDir + "/" + path;
        int heldLine = snd.audio.empty() ? 0 : toneLine;
        bool heldOgg = false;
        if (fileLine > 0 && snd.audio.empty() && (extension == ".wav" || extension == ".ogg")) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            if (in) bytes << in.rdbuf();
            SoundFormat format = SoundFormat::Wav;
            std::string fault;
            if (!in || bytes.str().empty()) {
                FailAt(fileLine, "cannot read the sound file " + path);
            } else if (!CheckSoundImage(bytes.str(), &format, &fault)) {
                FailAt(fileLine, "the sound file " + path + " " + fault);
            } else {
                snd.audio = bytes.str();
                heldLine = fileLine, heldOgg = format == SoundFormat::Ogg;
                if (format == SoundFormat::Ogg && snd.kind == 0) snd.kind = 103;  // decoded when the game loads
            }
        }
        // A sound played by its name from the game's folder: the file beside
        // the project is checked once the sound system is known.
        const bool byName = fileLine > 0 && snd.audio.empty() && snd.musicFile.empty();
        m_soundLines.push_back(
            {m_p->sounds.size(), mp3Line, fileLine, kindLine, extensionLine, byName ? path : "", heldLine, heldOgg});
        m_p->sounds.push_back(snd);
    }
};

}  // namespace

std::string CountOf(int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool ParseProject(const std::string& text, Project* project, std::string* error, const std::string& baseDir,
                  const std::string& fileName) {
    Parser parser(text, project, baseDir, fileName);
    return parser.Run(error);
}

namespace {

// The symbol that starts at `at` of a line of code, as a message shows it: a
// name or number whole, a UTF-8 character whole, a control byte by its code.
std::string SymbolAt(const std::string& line, size_t at) {
    const auto byte = static_cast<unsigned char>(line[at]);
    auto word = [&](auto isPart) {
        size_t end = at;
        while (end < line.size() && isPart(static_cast<unsigned char>(line[end]))) ++end;
        return line.substr(at, end - at);
    };
    std::string symbol;
    if (std::isalnum(byte) || byte == '_') {
        symbol = word([](unsigned char c) { return std::isalnum(c) || c == '_'; });
    } else if (byte >= 0xC0) {
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        symbol = line.substr(at, length);
    } else if (byte < 0x20 || byte >= 0x7F) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%02X", byte);
        return std::string("(the byte ") + code + ")";
    } else {
        symbol = line.substr(at, 1);
    }
    return symbol == "\"" ? "'\"'" : "\"" + symbol + "\"";
}

// The compiler's "Unexpected symbol" does not say which: the writer adds the
// symbol at the position named, taken from the line the message quotes.
std::string NameUnexpectedSymbol(const std::string& compileError) {
    static const std::string kWords = "Unexpected symbol";
    const size_t words = compileError.rfind(": " + kWords);
    if (words == std::string::npos) return compileError;
    size_t lineStart = compileError.find(":\n   "), lineEnd = compileError.find("\n\nat position ");
    size_t columnAt = lineEnd == std::string::npos ? std::string::npos : lineEnd + 14;
    if (lineStart != std::string::npos) {
        lineStart += 5;
    } else if ((lineStart = compileError.find("Error in expression: ")) != std::string::npos) {
        lineStart += 21;
        lineEnd = compileError.find("\n position ", lineStart);
        columnAt = lineEnd == std::string::npos ? std::string::npos : lineEnd + 11;
    }
    if (lineStart == std::string::npos || columnAt == std::string::npos || lineEnd < lineStart) return compileError;
    const std::string line = compileError.substr(lineStart, lineEnd - lineStart);
    const long column = std::strtol(compileError.c_str() + columnAt, nullptr, 10);
    if (column < 1 || size_t(column) > line.size()) return compileError;
    const size_t after = words + 2 + kWords.size();
    size_t at = size_t(column - 1);
    // The compiler passes over non-ASCII bytes as it does over blanks, so an
    // expression it found wanting may end in text it skipped ("x = é;" stops
    // at the ";"): that text is what stood where it stopped.
    if (compileError.compare(after, 15, " in expression.") == 0) {
        auto skipped = [](unsigned char c) { return c <= 32 || c >= 0x80; };
        size_t from = at;
        while (from > 0 && skipped(static_cast<unsigned char>(line[from - 1]))) --from;
        for (size_t i = from; i < at; ++i)
            if (static_cast<unsigned char>(line[i]) >= 0x80) {
                at = i;
                break;
            }
    }
    return compileError.substr(0, after) + " " + SymbolAt(line, at) + compileError.substr(after);
}

}  // namespace

std::string LocatedCompileError(const Code& code, const std::string& unnamed) {
    const std::string compileError = NameUnexpectedSymbol(unnamed);
    if (code.line <= 0) return compileError;
    // The compiler counts lines from the code's first line and names the position.
    int line = 1;
    const size_t at = compileError.find("at line ");
    if (at != std::string::npos) line = std::atoi(compileError.c_str() + at + 8);
    std::string message = compileError;
    const size_t position = compileError.rfind("at position ");
    if (position != std::string::npos) {
        const size_t colon = compileError.find(": ", position);
        if (colon != std::string::npos) message = compileError.substr(colon + 2);
    }
    std::string where = code.file.empty() ? "line " + std::to_string(code.line + line)
                                          : code.file + ":" + std::to_string(code.line + line);
    return where + ": " + (code.context.empty() ? "" : "in " + code.context + ": ") + message;
}

}  // namespace packwriter
