#include "sim/cpu/image.h"

#include <fstream>
#include <iterator>

namespace sim::cpu {
namespace {

int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// Appends `data` at `addr`, extending the last segment when contiguous.
void append(std::vector<Segment>& out, uint32_t addr,
            const std::vector<uint8_t>& data) {
  if (!out.empty()) {
    Segment& last = out.back();
    if (last.addr + last.bytes.size() == addr) {
      last.bytes.insert(last.bytes.end(), data.begin(), data.end());
      return;
    }
  }
  out.push_back({addr, data, addr});
}

}  // namespace

bool parseIntelHex(std::string_view text, std::vector<Segment>& out,
                   std::string& error) {
  uint32_t upper = 0;
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.remove_suffix(1);
    if (line.empty()) continue;
    std::string where = "line " + std::to_string(lineNo) + ": ";
    if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0) {
      error = where + "not a HEX record";
      return false;
    }
    std::vector<uint8_t> rec;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
      int h = hexDigit(line[i]), l = hexDigit(line[i + 1]);
      if (h < 0 || l < 0) {
        error = where + "bad hex digit";
        return false;
      }
      rec.push_back(static_cast<uint8_t>(h * 16 + l));
    }
    uint8_t sum = 0;
    for (uint8_t b : rec) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) {
      error = where + "checksum mismatch";
      return false;
    }
    size_t count = rec[0];
    if (rec.size() != count + 5) {
      error = where + "length mismatch";
      return false;
    }
    uint32_t offset = (uint32_t{rec[1]} << 8) | rec[2];
    uint8_t type = rec[3];
    const uint8_t* data = rec.data() + 4;
    switch (type) {
      case 0x00:
        append(out, upper + offset, std::vector<uint8_t>(data, data + count));
        break;
      case 0x01:
        return true;
      case 0x02:
        if (count != 2) {
          error = where + "bad segment record";
          return false;
        }
        upper = ((uint32_t{data[0]} << 8) | data[1]) << 4;
        break;
      case 0x04:
        if (count != 2) {
          error = where + "bad linear address record";
          return false;
        }
        upper = ((uint32_t{data[0]} << 8) | data[1]) << 16;
        break;
      case 0x03:
      case 0x05:
        break;  // start address: the core starts from its reset vector
      default:
        error = where + "unknown record type";
        return false;
    }
  }
  error = "no end-of-file record";
  return false;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
  return !in.bad();
}

bool loadBinary(const std::string& path, uint32_t addr, Segment& out,
                std::string& error) {
  out.addr = addr;
  if (!readFile(path, out.bytes)) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

bool loadIntelHex(const std::string& path, std::vector<Segment>& out,
                  std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readFile(path, bytes)) {
    error = "cannot read " + path;
    return false;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                        bytes.size());
  if (!parseIntelHex(text, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

void flatten(const std::vector<Segment>& segments, uint32_t base,
             uint32_t size, std::vector<uint8_t>& image, uint8_t fill) {
  image.assign(size, fill);
  for (const Segment& s : segments) {
    for (size_t i = 0; i < s.bytes.size(); ++i) {
      uint64_t a = uint64_t{s.addr} + i;
      if (a >= base && a < uint64_t{base} + size) image[a - base] = s.bytes[i];
    }
  }
}

}  // namespace sim::cpu
