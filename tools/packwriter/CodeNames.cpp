/*
 * Supplies the named constants the writer adds for game code and finds which of them a project
 * uses. ProjectCodes gathers the project's code, CodeWords splits a text into identifiers, and
 * WriterConstants lists the shader names followed by the fixed table. TextPackageConstants joins
 * the three, keeping only constants whose names occur as identifiers. Apart from the fixed table,
 * which is built once, results are computed anew on each call.
 */
#include "CodeNames.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "PackageWriter.h"

namespace packwriter {

// Values are unique only within a family, and not always there: buffer_grow and buffer_u8 are both
// 1, and the colour and color spellings share a number. Look entries up by name, not by value.
const std::vector<CodeName>& CodeNames() {
    static const std::vector<CodeName> names = {
        // buffer_create's kinds
        {"buffer_fixed", 0}, {"buffer_grow", 1}, {"buffer_wrap", 2}, {"buffer_fast", 3},
        // buffer_write / buffer_read / buffer_sizeof data types
        {"buffer_u8", 1}, {"buffer_s8", 2}, {"buffer_u16", 3}, {"buffer_s16", 4}, {"buffer_u32", 5},
        {"buffer_s32", 6}, {"buffer_f16", 7}, {"buffer_f32", 8}, {"buffer_f64", 9}, {"buffer_bool", 10},
        {"buffer_string", 11}, {"buffer_u64", 12}, {"buffer_text", 13},
        // buffer_seek's bases
        {"buffer_seek_start", 0}, {"buffer_seek_relative", 1}, {"buffer_seek_end", 2},
        // network_create_socket / network_create_server kinds
        {"network_socket_tcp", 0}, {"network_socket_udp", 1}, {"network_socket_bluetooth", 2},
        // the "type" of a networking event's map
        {"network_type_connect", 1}, {"network_type_disconnect", 2}, {"network_type_data", 3},
        // ds_exists kinds the runtime leaves unnamed
        {"ds_type_grid", 5}, {"ds_type_priority", 6},
        // matrix_get / matrix_set
        {"matrix_view", 0}, {"matrix_projection", 1}, {"matrix_world", 2},
        // vertex_format_add_custom types
        {"vertex_type_float1", 1}, {"vertex_type_float2", 2}, {"vertex_type_float3", 3},
        {"vertex_type_float4", 4}, {"vertex_type_colour", 5}, {"vertex_type_color", 5},
        {"vertex_type_ubyte4", 6},
        // vertex_format_add_custom usages
        {"vertex_usage_position", 1}, {"vertex_usage_colour", 2}, {"vertex_usage_color", 2},
        {"vertex_usage_normal", 3}, {"vertex_usage_texcoord", 4}, {"vertex_usage_textcoord", 4},
        {"vertex_usage_blendweight", 5}, {"vertex_usage_blendindices", 6}, {"vertex_usage_tangent", 8},
        {"vertex_usage_binormal", 9}, {"vertex_usage_tessfactor", 10}, {"vertex_usage_positiont", 11},
        {"vertex_usage_fog", 12}, {"vertex_usage_depth", 13}, {"vertex_usage_sample", 14},
        // asynchronous "other" event numbers (event_perform, event lines)
        {"ev_async_image_loaded", 60}, {"ev_async_http", 62}, {"ev_async_dialog", 63},
        {"ev_async_iap", 66}, {"ev_async_cloud", 67}, {"ev_async_networking", 68},
        {"ev_async_steam", 69}, {"ev_async_save_load", 72},
    };
    return names;
}

// The entries point into p, so they hold only while p lives and its lists are not changed.
std::vector<ProjectCode> ProjectCodes(const Project& p) {
    std::vector<ProjectCode> codes;
    auto add = [&](const Code& code, std::string owner) {
        // A context set on the code itself wins over the description built here.
        codes.push_back({&code, code.context.empty() ? std::move(owner) : code.context});
    };
    for (const Script& sc : p.scripts) add(sc.code, "script " + sc.name);
    for (const Object& o : p.objects)
        for (const Event& e : o.events)
            add(e.code, "object " + o.name + ", event " + std::to_string(e.kind) + " " +
                            (e.collisionWith.empty() ? std::to_string(e.number) : e.collisionWith));
    for (const Room& r : p.rooms) {
        add(r.creation, "room " + r.name + ", creation code");
        for (const Instance& in : r.instances) add(in.creation, "room " + r.name + ", instance of " + in.object);
    }
    for (const Timeline& tl : p.timelines)
        for (const auto& moment : tl.moments)
            add(moment.second, "timeline " + tl.name + ", moment " + std::to_string(moment.first));
    return codes;
}

// A single pass that skips strings, comments and numbers. A number takes the letters and dots
// after it, so 0x1F does not yield a word x1F.
std::vector<CodeWord> CodeWords(const std::string& t) {
    std::vector<CodeWord> words;
    for (size_t i = 0; i < t.size();) {
        const char ch = t[i];
        // A string ends at the next quote of the same kind, and a backslash does not escape one.
        // An unclosed string takes the rest of the text.
        if (ch == '"' || ch == '\'') {
            const size_t end = t.find(ch, i + 1);
            i = end == std::string::npos ? t.size() : end + 1;
        } else if (ch == '/' && i + 1 < t.size() && t[i + 1] == '/') {
            while (i < t.size() && t[i] != '\n') ++i;
        } else if (ch == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            const size_t end = t.find("*/", i + 2);
            i = end == std::string::npos ? t.size() : end + 2;
        } else if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
            size_t end = i;
            while (end < t.size() && (std::isalnum(static_cast<unsigned char>(t[end])) || t[end] == '_')) ++end;
            words.push_back({t.substr(i, end - i), i});
            i = end;
        } else if (std::isdigit(static_cast<unsigned char>(ch))) {
            while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
        } else {
            ++i;
        }
    }
    return words;
}

std::vector<std::pair<std::string, std::string>> WriterConstants(const Project& project) {
    std::vector<std::pair<std::string, std::string>> constants;
    // Unnamed shaders are skipped but still use up their index: with an empty name first and sh_a
    // second, sh_a is 1.
    for (size_t i = 0; i < project.shaders.size(); ++i)
        if (!project.shaders[i].name.empty()) constants.emplace_back(project.shaders[i].name, std::to_string(i));
    // The cast to int gives "5", where std::to_string on the double would give "5.000000".
    for (const CodeName& c : CodeNames()) constants.emplace_back(c.name, std::to_string(int(c.value)));
    return constants;
}

std::vector<std::pair<std::string, std::string>> TextPackageConstants(const Project& project) {
    std::set<std::string> used;
    // Names are moved out of the temporary list CodeWords returns, which lives until the inner
    // loop ends; the project's text is untouched.
    for (const ProjectCode& c : ProjectCodes(project))
        for (CodeWord& word : CodeWords(c.code->text)) used.insert(std::move(word.name));
    std::vector<std::pair<std::string, std::string>> constants;
    // Filtering the full list keeps its order, shaders first, whatever order the code uses the
    // names in. Matching is exact, including case.
    for (auto& c : WriterConstants(project))
        if (used.count(c.first) != 0) constants.push_back(std::move(c));
    return constants;
}

}  // namespace packwriter
