#ifndef DBFSHORT_PLATFORM_BOX_TEXT_H_
#define DBFSHORT_PLATFORM_BOX_TEXT_H_

#include <cstddef>
#include <string>

namespace dbfshort {

// `text` laid out for a message box, which wraps only at spaces and grows
// past the screen: each line longer than `width` characters is broken after
// its last path separator or space that fits (else at `width`), and past
// `max_lines` lines the rest is counted, not shown. Counts UTF-8 code
// points; never splits one.
std::string BoxText(const std::string& text, std::size_t width = 72,
                    std::size_t max_lines = 40);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_BOX_TEXT_H_
