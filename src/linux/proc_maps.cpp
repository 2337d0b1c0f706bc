#include "proc_maps.hpp"

#include <algorithm>
#include <bit>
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

// Eight bytes as one word, the first the lowest, on every processor: one
// load where it keeps the lowest byte first (swapped after on one that
// keeps it last), a byte at a time on any other.
std::uint64_t load8(const char* bytes)
{
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little || std::endian::native == std::endian::big)
        std::memcpy(&word, bytes, sizeof word);
    else
        for (int i = 0; i < 8; ++i)
            word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

constexpr std::uint64_t every_byte(std::uint8_t value)
{
    return 0x0101010101010101ull * value;
}

// Counts more bytes against the map's bound: false, counting nothing,
// where they would take it past.
bool take_memory(process_maps& maps, std::size_t bytes)
{
    if (maps.memory_bound != 0 && (bytes > maps.memory_bound || maps.memory_taken > maps.memory_bound - bytes))
        return false;
    maps.memory_taken += bytes;
    return true;
}

// Room for more records at the end of the array, which doubles as it
// grows; false when the memory cannot be had, or would take the map past
// its bound.
template <typename T>
bool make_room(process_maps& maps, block_array<T>& array, std::size_t more)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (array.capacity - array.size >= more)
        return true;
    if (more > SIZE_MAX / sizeof(T) - array.size)
        return false;
    std::size_t capacity = std::max({array.capacity * 2, array.size + more, std::size_t{16}});
    capacity = std::min(capacity, SIZE_MAX / sizeof(T));
    if (!take_memory(maps, (capacity - array.capacity) * sizeof(T)))
        return false;
    void* grown = std::realloc(array.items, capacity * sizeof(T));
    if (grown == nullptr)
        return false;
    array.items = static_cast<T*>(grown);
    array.capacity = capacity;
    return true;
}

template <typename T>
bool append(process_maps& maps, block_array<T>& array, const T* items, std::size_t count)
{
    if (count == 0)
        return true;
    if (!make_room(maps, array, count))
        return false;
    std::memcpy(array.items + array.size, items, count * sizeof(T));
    array.size += count;
    return true;
}

template <typename T>
void release(block_array<T>& array)
{
    std::free(array.items);
    array = {};
}

std::uint64_t rotate(std::uint64_t value, int bits)
{
    return value << bits | value >> (64 - bits);
}

struct sip_state {
    std::uint64_t v0, v1, v2, v3;
};

void sip_round(sip_state& s)
{
    s.v0 += s.v1;
    s.v1 = rotate(s.v1, 13) ^ s.v0;
    s.v0 = rotate(s.v0, 32);
    s.v2 += s.v3;
    s.v3 = rotate(s.v3, 16) ^ s.v2;
    s.v0 += s.v3;
    s.v3 = rotate(s.v3, 21) ^ s.v0;
    s.v2 += s.v1;
    s.v1 = rotate(s.v1, 17) ^ s.v2;
    s.v2 = rotate(s.v2, 32);
}

void sip_take(sip_state& s, std::uint64_t word)
{
    s.v3 ^= word;
    sip_round(s);
    s.v0 ^= word;
}

}

namespace {

// Eight hexadecimal digits at once, the first the most significant; false
// when the eight bytes are not all digits. A byte's value is its low four
// bits, nine more for a letter; the bytes are digits when those values are
// at most 15 and spell the bytes again.
bool take_eight_hex(const char* bytes, std::uint64_t& value)
{
    std::uint64_t word = load8(bytes);
    std::uint64_t letter = (word >> 6) & every_byte(1);
    std::uint64_t digits = (word & every_byte(0x0F)) + letter * 9;
    if (((digits + every_byte(0x70)) & every_byte(0x80)) != 0)
        return false;
    std::uint64_t above_nine = ((digits + every_byte(0x76)) >> 7) & every_byte(1);
    if ((word | letter * 0x20) != digits + every_byte('0') + above_nine * ('a' - '0' - 10))
        return false;
    std::uint64_t pairs = ((digits << 4) | (digits >> 8)) & 0x00FF00FF00FF00FFull;
    std::uint64_t quads = ((pairs << 8) | (pairs >> 16)) & 0x0000FFFF0000FFFFull;
    value = ((quads << 16) | (quads >> 32)) & 0xFFFFFFFFull;
    return true;
}

// The digits at the cursor, which moves past them; false if there are none.
// Addresses and offsets have eight digits at least, read at once.
bool take_hex(cursor& at, std::uint64_t& value, bool eight_at_least = false)
{
    const char* first = at.next;
    std::uint64_t read = 0;
    if (eight_at_least && at.end - at.next >= 8 && take_eight_hex(at.next, read))
        at.next += 8;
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

// SipHash-1-3 of the file's device and inode, then its name, under the
// map's key.
std::uint64_t file_hash(const process_maps& maps, std::uint64_t device, std::uint64_t inode, std::string_view name)
{
    sip_state s = {maps.key[0] ^ 0x736f6d6570736575ull, maps.key[1] ^ 0x646f72616e646f6dull,
                   maps.key[0] ^ 0x6c7967656e657261ull, maps.key[1] ^ 0x7465646279746573ull};
    sip_take(s, device);
    sip_take(s, inode);
    const std::size_t whole = name.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8)
        sip_take(s, load8(name.data() + at));
    std::uint64_t last = static_cast<std::uint64_t>(16 + name.size()) << 56;
    for (std::size_t at = whole; at < name.size(); ++at)
        last |= std::uint64_t{static_cast<unsigned char>(name[at])} << (8 * (at - whole));
    sip_take(s, last);
    s.v2 ^= 0xFF;
    sip_round(s);
    sip_round(s);
    sip_round(s);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

bool same_file(const process_maps& maps, std::uint32_t index, std::uint64_t device, std::uint64_t inode,
               std::string_view name)
{
    const mapped_file& file = maps.files.items[index];
    return file.device == device && file.inode == inode && file.name_length == name.size()
        && std::memcmp(maps.names.items + file.name_offset, name.data(), name.size()) == 0;
}

// Puts the file's index in the first free slot of its hash's run.
void place(block_array<std::uint32_t>& table, std::uint64_t hash, std::uint32_t index)
{
    const std::size_t mask = table.size - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (table.items[slot] != 0)
        slot = (slot + 1) & mask;
    table.items[slot] = index + 1;
}

// A table twice as large, at most half full once the next file is in.
bool grow_table(process_maps& maps)
{
    std::size_t slots = std::max<std::size_t>(maps.by_hash.size * 2, 64);
    if (!take_memory(maps, (slots - maps.by_hash.size) * sizeof(std::uint32_t)))
        return false;
    auto* items = static_cast<std::uint32_t*>(std::calloc(slots, sizeof(std::uint32_t)));
    if (items == nullptr)
        return false;
    release(maps.by_hash);
    maps.by_hash = {items, slots, slots};
    for (std::uint32_t index = 0; index < maps.files.size; ++index)
        place(maps.by_hash, maps.files.items[index].hash, index);
    return true;
}

// The file of a mapping: the last one again when the mapping continues it,
// which is how a file's mappings mostly stand in the text, else the one
// of the same device, inode and name, else a new one. false when memory
// runs out.
bool file_of(process_maps& maps, std::uint64_t device, std::uint64_t inode, std::string_view name,
             std::uint32_t& index)
{
    if (maps.files.size != 0 && same_file(maps, static_cast<std::uint32_t>(maps.files.size - 1), device, inode, name)) {
        index = static_cast<std::uint32_t>(maps.files.size - 1);
        return true;
    }
    const std::uint64_t hash = file_hash(maps, device, inode, name);
    if (maps.by_hash.size != 0) {
        const std::size_t mask = maps.by_hash.size - 1;
        for (std::size_t slot = static_cast<std::size_t>(hash) & mask; maps.by_hash.items[slot] != 0;
             slot = (slot + 1) & mask) {
            std::uint32_t candidate = maps.by_hash.items[slot] - 1;
            if (maps.files.items[candidate].hash == hash && same_file(maps, candidate, device, inode, name)) {
                index = candidate;
                return true;
            }
        }
    }
    if ((maps.files.size + 1) * 2 > maps.by_hash.size && !grow_table(maps))
        return false;
    const mapped_file file = {device, inode, hash, maps.names.size, name.size(), false};
    if (!make_room(maps, maps.files, 1) || !append(maps, maps.names, name.data(), name.size()))
        return false;
    index = static_cast<std::uint32_t>(maps.files.size);
    maps.files.items[maps.files.size++] = file;
    place(maps.by_hash, hash, index);
    return true;
}

// One line: "start-end perms offset major:minor inode   name". The name is
// the rest of the line after the spaces that pad it, spaces of its own
// kept. A line that is not of that shape, or that does not ascend from
// the last one, is no mapping.
bool add_line(process_maps& maps, std::string_view line)
{
    constexpr std::size_t permissions_length = 4;
    cursor at = {line.data(), line.data() + line.size()};
    std::uint64_t start = 0, end = 0, offset = 0, major = 0, minor = 0, inode = 0;
    if (!take_hex(at, start, true) || !take(at, '-') || !take_hex(at, end, true) || !take(at, ' ')
        || at.end - at.next < static_cast<std::ptrdiff_t>(permissions_length + 1))
        return true;
    const char* permissions = at.next;
    at.next += permissions_length;
    if (!take(at, ' ') || !take_hex(at, offset, true) || !take(at, ' ') || !take_hex(at, major) || !take(at, ':')
        || !take_hex(at, minor) || !take(at, ' ') || !take_decimal(at, inode))
        return true;
    if (start >= end)
        return true;
    // The kernel reads the map out in pieces, and a mapping that grew
    // between two of them comes again: only its part past the line before
    // is new.
    if (maps.mappings.size != 0) {
        const std::uint64_t last_end = maps.mappings.items[maps.mappings.size - 1].end;
        if (start < last_end) {
            if (end <= last_end)
                return true;
            start = last_end;
        }
    }
    while (at.end - at.next >= 8 && load8(at.next) == every_byte(' '))
        at.next += 8;
    while (at.next < at.end && *at.next == ' ')
        ++at.next;
    std::string_view name(at.next, static_cast<std::size_t>(at.end - at.next));

    mapping entry = {start, end, 0, access_of(permissions), kind_of(name)};
    if (entry.kind == mapping_kind::file && !file_of(maps, major << 32 | minor, inode, name, entry.file))
        return false;
    return append(maps, maps.mappings, &entry, 1);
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

bool add_maps_text(process_maps& maps, std::string_view text)
{
    const char* next = text.data();
    const char* const end = next + text.size();
    if (maps.partial_line.size != 0) {
        const char* line_end = static_cast<const char*>(std::memchr(next, '\n', text.size()));
        if (line_end == nullptr)
            return append(maps, maps.partial_line, next, text.size());
        if (!append(maps, maps.partial_line, next, static_cast<std::size_t>(line_end - next))
            || !make_room(maps, maps.partial_line, 1))
            return false;
        // The line's end, as the cursor wants after the last digit.
        maps.partial_line.items[maps.partial_line.size] = '\n';
        if (!add_line(maps, {maps.partial_line.items, maps.partial_line.size}))
            return false;
        maps.partial_line.size = 0;
        next = line_end + 1;
    }
    for (;;) {
        const char* line_end = static_cast<const char*>(std::memchr(next, '\n', static_cast<std::size_t>(end - next)));
        if (line_end == nullptr)
            break;
        if (!add_line(maps, std::string_view(next, static_cast<std::size_t>(line_end - next))))
            return false;
        next = line_end + 1;
    }
    return append(maps, maps.partial_line, next, static_cast<std::size_t>(end - next));
}

bool finish_maps(process_maps& maps)
{
    if (maps.partial_line.size != 0) {
        if (!make_room(maps, maps.partial_line, 1))
            return false;
        maps.partial_line.items[maps.partial_line.size] = '\n';
        if (!add_line(maps, {maps.partial_line.items, maps.partial_line.size}))
            return false;
    }
    release(maps.partial_line);

    std::size_t executable_mappings = 0;
    for (std::size_t i = 0; i < maps.mappings.size; ++i) {
        const mapping& entry = maps.mappings.items[i];
        executable_mappings += entry.kind == mapping_kind::file && (entry.access & access_execute);
    }
    if (executable_mappings == 0)
        return true;
    auto* executable = static_cast<file_identity*>(std::malloc(executable_mappings * sizeof(file_identity)));
    if (executable == nullptr)
        return false;
    std::size_t count = 0;
    for (std::size_t i = 0; i < maps.mappings.size; ++i) {
        const mapping& entry = maps.mappings.items[i];
        if (entry.kind == mapping_kind::file && (entry.access & access_execute)) {
            const mapped_file& file = maps.files.items[entry.file];
            executable[count++] = {file.device, file.inode};
        }
    }
    std::sort(executable, executable + count);
    count = static_cast<std::size_t>(std::unique(executable, executable + count) - executable);
    for (std::size_t i = 0; i < maps.files.size; ++i) {
        mapped_file& file = maps.files.items[i];
        file.image = std::binary_search(executable, executable + count, file_identity{file.device, file.inode});
    }
    std::free(executable);
    return true;
}

void release_maps(process_maps& maps)
{
    release(maps.mappings);
    release(maps.files);
    release(maps.names);
    release(maps.by_hash);
    release(maps.partial_line);
    maps.memory_taken = 0;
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
        type = maps.files.items[entry.file].image ? memory::type_image : memory::type_mapped;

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
    if (entry.kind != mapping_kind::file)
        return {};
    const mapped_file& file = maps.files.items[entry.file];
    return {maps.names.items + file.name_offset, file.name_length};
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
