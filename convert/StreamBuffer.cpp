#include "convert/StreamBuffer.h"

namespace convert {

StreamBuffer::StreamBuffer()
    : data_(static_cast<files::Byte*>(::operator new[](kSize, kAlignment, std::nothrow))) {}

StreamBuffer::~StreamBuffer() { ::operator delete[](data_, kAlignment); }

}  // namespace convert
