#include "proc_maps.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// A cursor over one line of the text. Every line handed to add_line is
// followed by its line end (a line kept from piece to piece gets one put
// after it), which is neither a digit nor a space, so a run of digits ends
// inside the text without a test of the line's end at every byte.
struct cursor {
    const char* next;
    const char* end;
};

// The value of each byte as a hexadecimal digit, or 0xFF.
constexpr struct hex_table {
    unsigned char value[256];
    constexpr hex_table() : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F'                          ? c - 'A' + 10
                                                                : 0xFF;
    }
} hex_digits;

// The digits at the cursor, which moves past them; false if there are none.
bool take_hex(cursor& at, std::uint64_t& value)
{
    const char* first = at.next;
    std::uint64_t read = 0;
    for (;; ++at.next) {
        unsigned digit = hex_digits.value[static_cast<unsigned char>(*at.next)];
        if (digit == 0xFF)
            break;
        read = read << 4 | digit;
    }
    value = read;
    return at.next != first && at.next <= at.end;
}

bool take_decimal(cursor& at, std::uint64_t& value)
{
    const char* first = at.next;
    std::uint64_t read = 0;
    for (; static_cast<unsigned>(*at.next - '0') <= 9; ++at.next)
        read = read * 10 + static_cast<unsigned>(*at.next - '0');
    value = read;
    return at.next != first && at.next <= at.end;
}

bool take(cursor& at, char c)
{
    if (at.next == at.end || *at.next != c)
        return false;
    ++at.next;
    return true;
}

// A name in brackets is the kernel's own; any other is that of the file
// mapped there: a path, or a name such as "socket:[42]" or
// "anon_inode:[io_uring]" for a file that has none.
mapping_kind kind_of(std::string_view name)
{
    if (!name.empty() && name.front() != '[')
        return mapping_kind::file;
    if (name.empty() || name == "[heap]" || name == "[stack]" || name.starts_with("[stack:")
        || name.starts_with("[anon:"))
        return mapping_kind::anonymous;
    if (name == "[vdso]")
        return mapping_kind::vdso;
    return mapping_kind::pseudo;
}

std::uint8_t access_of(const char* permissions)
{
    return static_cast<std::uint8_t>((permissions[0] == 'r' ? access_read : 0)
                                     | (permissions[1] == 'w' ? access_write : 0)
                                     | (permissions[2] == 'x' ? access_execute : 0)
                                     | (permissions[3] == 's' ? access_shared : 0));
}

// One line: "start-end perms offset major:minor inode   name". The name is
// the rest of the line after the spaces that pad it, spaces of its own
// kept. A line that is not of that shape, or that does not ascend from
// the last one, is no mapping.
error_code add_line(process_maps& maps, std::string_view line)
{
    constexpr std::size_t permissions_length = 4;
    cursor at = {line.data(), line.data() + line.size()};
    std::uint64_t start = 0, end = 0, offset = 0, major = 0, minor = 0, inode = 0;
    if (!take_hex(at, start) || !take(at, '-') || !take_hex(at, end) || !take(at, ' ')
        || at.end - at.next < static_cast<std::ptrdiff_t>(permissions_length + 1))
        return 0;
    const char* permissions = at.next;
    at.next += permissions_length;
    if (!take(at, ' ') || !take_hex(at, offset) || !take(at, ' ') || !take_hex(at, major) || !take(at, ':')
        || !take_hex(at, minor) || !take(at, ' ') || !take_decimal(at, inode))
        return 0;
    if (start >= end)
        return 0;
    // The kernel reads the map out in pieces, and a mapping that grew
    // between two of them comes again: only its part past the line before
    // is new.
    if (maps.mappings.size != 0) {
        const std::uint64_t last_end = maps.mappings.items[maps.mappings.size - 1].end;
        if (start < last_end) {
            if (end <= last_end)
                return 0;
            start = last_end;
        }
    }
    while (at.next < at.end && *at.next == ' ')
        ++at.next;
    std::string_view name(at.next, static_cast<std::size_t>(at.end - at.next));

    // Zeroed whole, padding too: the records go through a pipe as bytes.
    mapping entry;
    std::memset(&entry, 0, sizeof entry);
    entry.start = start;
    entry.end = end;
    entry.access = access_of(permissions);
    entry.kind = kind_of(name);
    if (entry.kind == mapping_kind::file) {
        outcome<std::uint32_t> file = file_index(maps.files, maps.budget, major << 32 | minor, inode, name);
        if (file.failure != 0)
            return file.failure;
        entry.file = file.value;
    }
    return append(maps.budget, maps.mappings, &entry, 1);
}

// The line kept from the pieces before, now whole, and the kept line
// emptied. Its line end is put after it, as the cursor wants after the
// last digit.
error_code add_partial_line(process_maps& maps)
{
    if (error_code code = make_room(maps.budget, maps.partial_line, 1); code != 0)
        return code;
    maps.partial_line.items[maps.partial_line.size] = '\n';
    if (error_code code = add_line(maps, {maps.partial_line.items, maps.partial_line.size}); code != 0)
        return code;
    maps.partial_line.size = 0;
    return 0;
}

// A file's device and inode, by which the files that are images are
// found.
struct file_identity {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator<(const file_identity& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
    bool operator==(const file_identity&) const = default;
};

}

error_code add_maps_text(process_maps& maps, std::string_view text)
{
    const char* next = text.data();
    const char* const end = next + text.size();
    if (maps.partial_line.size != 0) {
        const char* line_end = static_cast<const char*>(std::memchr(next, '\n', text.size()));
        if (line_end == nullptr)
            return append(maps.budget, maps.partial_line, next, text.size());
        if (error_code code = append(maps.budget, maps.partial_line, next, static_cast<std::size_t>(line_end - next));
            code != 0)
            return code;
        if (error_code code = add_partial_line(maps); code != 0)
            return code;
        next = line_end + 1;
    }
    for (;;) {
        const char* line_end = static_cast<const char*>(std::memchr(next, '\n', static_cast<std::size_t>(end - next)));
        if (line_end == nullptr)
            break;
        if (error_code code = add_line(maps, std::string_view(next, static_cast<std::size_t>(line_end - next)));
            code != 0)
            return code;
        next = line_end + 1;
    }
    return append(maps.budget, maps.partial_line, next, static_cast<std::size_t>(end - next));
}

error_code finish_maps(process_maps& maps)
{
    if (maps.partial_line.size != 0)
        if (error_code code = add_partial_line(maps); code != 0)
            return code;
    release(maps.partial_line);

    std::size_t executable_mappings = 0;
    for (std::size_t i = 0; i < maps.mappings.size; ++i) {
        const mapping& entry = maps.mappings.items[i];
        executable_mappings += entry.kind == mapping_kind::file && (entry.access & access_execute);
    }
    if (executable_mappings == 0)
        return 0;
    auto* executable = static_cast<file_identity*>(std::malloc(executable_mappings * sizeof(file_identity)));
    if (executable == nullptr)
        return ENOMEM;
    std::size_t count = 0;
    for (std::size_t i = 0; i < maps.mappings.size; ++i) {
        const mapping& entry = maps.mappings.items[i];
        if (entry.kind == mapping_kind::file && (entry.access & access_execute)) {
            const mapped_file& file = maps.files.files.items[entry.file];
            executable[count++] = {file.device, file.inode};
        }
    }
    std::sort(executable, executable + count);
    count = static_cast<std::size_t>(std::unique(executable, executable + count) - executable);
    for (std::size_t i = 0; i < maps.files.files.size; ++i) {
        mapped_file& file = maps.files.files.items[i];
        file.image = std::binary_search(executable, executable + count, file_identity{file.device, file.inode});
    }
    std::free(executable);
    return 0;
}

void release_maps(process_maps& maps)
{
    release(maps.mappings);
    release_files(maps.files);
    release(maps.partial_line);
    maps.budget.taken = 0;
}

// Linux gives read, write, execute and sharing; a private mapping of a file
// (or the vdso) is copy-on-write where it is writable. Write alone counts
// as read and write, as it does on the processor.
region_attributes attributes_of(const process_maps& maps, const mapping& entry)
{
    bool shared = entry.access & access_shared;
    std::uint32_t type = 0;
    if (shared)
        type = memory::type_mapped;
    else if (entry.kind == mapping_kind::anonymous)
        type = memory::type_private;
    else if (entry.kind == mapping_kind::vdso)
        type = memory::type_image;
    else if (entry.kind == mapping_kind::file)
        type = maps.files.files.items[entry.file].image ? memory::type_image : memory::type_mapped;

    bool copy_on_write = !shared && (entry.kind == mapping_kind::file || entry.kind == mapping_kind::vdso);
    bool read = entry.access & (access_read | access_write);
    bool write = entry.access & access_write;
    bool execute = entry.access & access_execute;
    std::uint32_t protect = 0;
    if (execute)
        protect = write ? (copy_on_write ? memory::page_execute_writecopy : memory::page_execute_readwrite)
            : read      ? memory::page_execute_read
                        : memory::page_execute;
    else if (write)
        protect = copy_on_write ? memory::page_writecopy : memory::page_readwrite;
    else if (read)
        protect = memory::page_readonly;

    return {protect == 0 ? memory::state_reserve : memory::state_commit, type, protect};
}

std::string_view name_of(const process_maps& maps, const mapping& entry)
{
    return entry.kind == mapping_kind::file ? file_name(maps.files, entry.file) : std::string_view();
}

map_walk walk_from(const process_maps& maps, std::uint64_t lower, std::uint64_t upper)
{
    if (maps.mappings.size != 0)
        lower = std::min(lower, maps.mappings.items[0].start);
    return {0, lower, upper};
}

bool next_map_region(const process_maps& maps, map_walk& at, region& found, std::string_view& name)
{
    const mapping* const all = maps.mappings.items;
    const std::size_t count = maps.mappings.size;
    const std::uint64_t end = at.upper + 1;
    while (at.address < at.upper) {
        while (at.next < count && all[at.next].end <= at.address)
            ++at.next;
        const mapping* holder = at.next < count && all[at.next].start < end ? &all[at.next] : nullptr;
        const std::uint64_t base = at.address;
        if (holder == nullptr || holder->start > base) {
            at.address = holder != nullptr ? holder->start : end;
            found = {base, at.address - base, memory::state_free, 0, memory::page_noaccess};
            name = {};
            return true;
        }
        at.address = std::min(holder->end, end);
        region_attributes attributes = attributes_of(maps, *holder);
        if (!memory::has_protection(attributes.protect))
            continue;
        found = {base, at.address - base, attributes.state, attributes.type, attributes.protect};
        name = name_of(maps, *holder);
        return true;
    }
    return false;
}
