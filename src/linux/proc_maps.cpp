#include "proc_maps.hpp"

#include "windows_api.hpp"

#include <algorithm>

namespace {

// Reads the digits at next, moving it past them; false if there are none.
bool take_hex(const char*& next, const char* end, std::uint64_t& value)
{
    const char* first = next;
    std::uint64_t read = 0;
    for (; next < end; ++next) {
        unsigned c = static_cast<unsigned char>(*next);
        unsigned digit = c - '0';
        if (digit > 9) {
            digit = (c | 0x20) - 'a' + 10;
            if (digit < 10 || digit > 15)
                break;
        }
        read = read << 4 | digit;
    }
    value = read;
    return next != first;
}

bool take_decimal(const char*& next, const char* end, std::uint64_t& value)
{
    const char* first = next;
    std::uint64_t read = 0;
    for (; next < end && static_cast<unsigned>(*next - '0') <= 9; ++next)
        read = read * 10 + static_cast<unsigned>(*next - '0');
    value = read;
    return next != first;
}

bool take(const char*& next, const char* end, char c)
{
    if (next == end || *next != c)
        return false;
    ++next;
    return true;
}

mapping_kind kind_of(std::string_view name)
{
    if (name.empty() || name == "[heap]" || name == "[stack]" || name.starts_with("[stack:")
        || name.starts_with("[anon:"))
        return mapping_kind::anonymous;
    if (name.front() == '/')
        return mapping_kind::file;
    if (name == "[vdso]")
        return mapping_kind::vdso;
    return mapping_kind::pseudo;
}

// One line: "start-end perms offset major:minor inode   name". The name is
// the rest of the line after the spaces that pad it, spaces of its own kept.
void add_line(process_maps& maps, std::string_view line)
{
    std::uint64_t start = 0, end = 0;
    const char* next = line.data();
    const char* const last = next + line.size();
    if (!take_hex(next, last, start) || !take(next, last, '-') || !take_hex(next, last, end)
        || !take(next, last, ' ') || last - next < 5 || next[4] != ' ')
        return;
    std::uint8_t access = (next[0] == 'r' ? access_read : 0) | (next[1] == 'w' ? access_write : 0)
        | (next[2] == 'x' ? access_execute : 0) | (next[3] == 's' ? access_shared : 0);
    next += 5;
    // The offset is of no use here; the device and inode only for files.
    const char* fields = next;
    for (int field = 0; field < 3; ++field) {
        while (next < last && *next != ' ')
            ++next;
        if (!take(next, last, ' ') && field < 2)
            return;
    }
    while (next < last && *next == ' ')
        ++next;
    std::string_view name(next, static_cast<std::size_t>(last - next));

    mapping region = {start, end, 0, access, kind_of(name)};
    if (region.kind == mapping_kind::file) {
        std::uint64_t offset = 0, major = 0, minor = 0, inode = 0;
        if (!take_hex(fields, last, offset) || !take(fields, last, ' ') || !take_hex(fields, last, major)
            || !take(fields, last, ':') || !take_hex(fields, last, minor) || !take(fields, last, ' ')
            || !take_decimal(fields, last, inode))
            return;
        std::uint64_t device = major << 32 | minor;
        const mapped_file* last = maps.files.empty() ? nullptr : &maps.files.back();
        if (last == nullptr || last->device != device || last->inode != inode
            || std::string_view(maps.names).substr(last->name_offset, last->name_length) != name) {
            maps.files.push_back({device, inode, static_cast<std::uint32_t>(maps.names.size()),
                                  static_cast<std::uint32_t>(name.size()), false});
            maps.names += name;
        }
        region.file = static_cast<std::uint32_t>(maps.files.size() - 1);
    }
    maps.mappings.push_back(region);
}

}

void add_maps_text(process_maps& maps, std::string_view text)
{
    if (!maps.partial_line.empty()) {
        std::size_t line_end = text.find('\n');
        if (line_end == std::string_view::npos) {
            maps.partial_line += text;
            return;
        }
        maps.partial_line += text.substr(0, line_end);
        add_line(maps, maps.partial_line);
        maps.partial_line.clear();
        text.remove_prefix(line_end + 1);
    }
    for (std::size_t line_end; (line_end = text.find('\n')) != std::string_view::npos;) {
        add_line(maps, text.substr(0, line_end));
        text.remove_prefix(line_end + 1);
    }
    maps.partial_line += text;
}

void finish_maps(process_maps& maps)
{
    if (!maps.partial_line.empty()) {
        add_line(maps, maps.partial_line);
        maps.partial_line.clear();
        maps.partial_line.shrink_to_fit();
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> executable;
    for (const mapping& region : maps.mappings)
        if (region.kind == mapping_kind::file && (region.access & access_execute)) {
            const mapped_file& file = maps.files[region.file];
            executable.emplace_back(file.device, file.inode);
        }
    std::sort(executable.begin(), executable.end());
    for (mapped_file& file : maps.files)
        file.image = std::binary_search(executable.begin(), executable.end(),
                                        std::pair(file.device, file.inode));
}

process_maps parse_maps(std::string_view text)
{
    process_maps maps;
    add_maps_text(maps, text);
    finish_maps(maps);
    return maps;
}

// Linux gives read, write, execute and sharing; a private mapping of a file
// (or the vdso) is copy-on-write where it is writable. Write alone counts
// as read and write, as it does on the processor.
region_attributes attributes_of(const process_maps& maps, const mapping& region)
{
    bool shared = region.access & access_shared;
    std::uint32_t type = 0;
    if (shared)
        type = MEM_MAPPED;
    else if (region.kind == mapping_kind::anonymous)
        type = MEM_PRIVATE;
    else if (region.kind == mapping_kind::vdso)
        type = MEM_IMAGE;
    else if (region.kind == mapping_kind::file)
        type = maps.files[region.file].image ? MEM_IMAGE : MEM_MAPPED;

    bool copy_on_write = !shared && (region.kind == mapping_kind::file || region.kind == mapping_kind::vdso);
    bool read = region.access & (access_read | access_write);
    bool write = region.access & access_write;
    bool execute = region.access & access_execute;
    std::uint32_t protect = 0;
    if (execute)
        protect = write ? (copy_on_write ? PAGE_EXECUTE_WRITECOPY : PAGE_EXECUTE_READWRITE)
            : read      ? PAGE_EXECUTE_READ
                        : PAGE_EXECUTE;
    else if (write)
        protect = copy_on_write ? PAGE_WRITECOPY : PAGE_READWRITE;
    else if (read)
        protect = PAGE_READONLY;

    return {protect == 0 ? MEM_RESERVE : MEM_COMMIT, type, protect};
}

std::string_view name_of(const process_maps& maps, const mapping& region)
{
    if (region.kind != mapping_kind::file)
        return {};
    const mapped_file& file = maps.files[region.file];
    return std::string_view(maps.names).substr(file.name_offset, file.name_length);
}

const mapping* mapping_after(const process_maps& maps, std::uint64_t address, std::size_t& hint)
{
    const std::vector<mapping>& all = maps.mappings;
    auto answers = [&](std::size_t index) {
        return index <= all.size() && (index == all.size() || all[index].end > address)
            && (index == 0 || all[index - 1].end <= address);
    };
    if (!answers(hint) && !answers(++hint))
        hint = static_cast<std::size_t>(
            std::partition_point(all.begin(), all.end(), [address](const mapping& region) { return region.end <= address; })
            - all.begin());
    return hint == all.size() ? nullptr : &all[hint];
}
