#include "pdf/write/flate.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

namespace folimo::pdf {

std::string deflate(const unsigned char* data, std::size_t size) {
    std::string out;
    Pl_String sink("deflated", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(data, size);
    flate.finish();
    return out;
}

}  // namespace folimo::pdf
