#include "proc_maps.hpp"

#include "windows_api.hpp"

#include <algorithm>

namespace {

bool take_hex(std::string_view& text, std::uint64_t& value)
{
    std::size_t used = 0;
    value = 0;
    for (; used < text.size(); ++used) {
        char c = text[used];
        int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'       ? c - 'a' + 10
            : c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                         : -1;
        if (digit < 0)
            break;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    text.remove_prefix(used);
    return used != 0;
}

bool take_decimal(std::string_view& text, std::uint64_t& value)
{
    std::size_t used = 0;
    value = 0;
    for (; used < text.size() && text[used] >= '0' && text[used] <= '9'; ++used)
        value = value * 10 + static_cast<std::uint64_t>(text[used] - '0');
    text.remove_prefix(used);
    return used != 0;
}

bool take(std::string_view& text, char c)
{
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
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
    std::uint64_t start = 0, end = 0, offset = 0, major = 0, minor = 0, inode = 0;
    if (!take_hex(line, start) || !take(line, '-') || !take_hex(line, end) || !take(line, ' ')
        || line.size() < 5 || line[4] != ' ')
        return;
    std::uint8_t access = (line[0] == 'r' ? access_read : 0) | (line[1] == 'w' ? access_write : 0)
        | (line[2] == 'x' ? access_execute : 0) | (line[3] == 's' ? access_shared : 0);
    line.remove_prefix(5);
    if (!take_hex(line, offset) || !take(line, ' ') || !take_hex(line, major) || !take(line, ':')
        || !take_hex(line, minor) || !take(line, ' ') || !take_decimal(line, inode))
        return;
    std::size_t padding = line.find_first_not_of(' ');
    std::string_view name = padding == std::string_view::npos ? std::string_view() : line.substr(padding);

    mapping region = {start, end, 0, access, kind_of(name)};
    if (region.kind == mapping_kind::file) {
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

const mapping* mapping_after(const process_maps& maps, std::uint64_t address)
{
    auto found = std::partition_point(maps.mappings.begin(), maps.mappings.end(),
                                      [address](const mapping& region) { return region.end <= address; });
    return found == maps.mappings.end() ? nullptr : &*found;
}
