/* Decimal test values written from the stored-form rules by hand (groups
   of two digits aligned on the point, exponent byte, digit bytes, the
   terminating 102 of a shorter negative), so that the tests of the number
   formats need no decimal text reader. */
#ifndef ZIZ_TESTS_SCALAR_XDEC_LITERAL_H
#define ZIZ_TESTS_SCALAR_XDEC_LITERAL_H

#include <cstring>
#include <string>
#include <vector>

#include "scalar/xdec.h"

namespace ziz_scalar_test {

/* text: [-]digits[.digits][E[-]digits], at most 40 significant digits. */
inline xdec xdec_literal(const std::string& text)
{
    bool neg = !text.empty() && text[0] == '-';
    std::string body = neg ? text.substr(1) : text;
    const size_t e = body.find_first_of("Ee");
    if (e != std::string::npos) {
        /* Move the point by the exponent. */
        int shift = std::stoi(body.substr(e + 1));
        body.erase(e);
        size_t point = body.find('.');
        if (point == std::string::npos)
            point = body.size();
        else
            body.erase(point, 1);
        // The new position of the point: "1.25E1" leaves "125" with the point at 1, moves it to 2
        // and gives "12.5".
        long at = static_cast<long>(point) + shift;
        // Zeros are added until the point falls inside the text: "5E3" becomes "5000.". On the
        // other side each zero put in front also moves the position by one, so "5E-2" goes from -1
        // to 0 and gives ".05".
        while (at > static_cast<long>(body.size()))
            body += '0';
        while (at < 0) {
            body = "0" + body;
            ++at;
        }
        body.insert(static_cast<size_t>(at), ".");
    }
    const size_t dot = body.find('.');
    std::string ip = dot == std::string::npos ? body : body.substr(0, dot);
    std::string fp = dot == std::string::npos ? "" : body.substr(dot + 1);
    while (!ip.empty() && ip[0] == '0')
        ip.erase(0, 1);
    while (!fp.empty() && fp.back() == '0')
        fp.pop_back();
    // Groups are aligned on the point, so the integer part is padded in front and the fraction
    // behind: 123.4 becomes 01 23 and 40.
    if (ip.size() % 2 == 1)
        ip = "0" + ip;
    if (fp.size() % 2 == 1)
        fp += "0";
    std::vector<int> groups;
    for (size_t i = 0; i < ip.size(); i += 2)
        groups.push_back((ip[i] - '0') * 10 + (ip[i + 1] - '0'));
    int weight = static_cast<int>(ip.size() / 2) - 1;
    for (size_t i = 0; i < fp.size(); i += 2)
        groups.push_back((fp[i] - '0') * 10 + (fp[i + 1] - '0'));
    // Each leading zero group dropped lowers the weight: 0.0005 has groups 00 05 and goes from
    // weight -1 to -2. Dropping trailing groups leaves the weight alone.
    while (!groups.empty() && groups.front() == 0) {
        groups.erase(groups.begin());
        --weight;
    }
    while (!groups.empty() && groups.back() == 0)
        groups.pop_back();
    xdec x;
    // Also clears the bytes after the stored form.
    std::memset(&x, 0, sizeof x);
    if (groups.empty()) {
        x.sign = XDEC_SIGN_ZERO;
        x.len = 1;
        x.value[0] = 0x80;
        return x;
    }
    x.sign = neg ? XDEC_SIGN_NEG : XDEC_SIGN_POS;
    x.weight = static_cast<int16_t>(weight);
    x.value[0] = static_cast<uint8_t>(neg ? 62 - weight : 193 + weight);
    size_t n = 1;
    for (int g : groups)
        x.value[n++] = static_cast<uint8_t>(neg ? 101 - g : g + 1);
    // 21 bytes are the exponent and 20 groups; a negative that fills them carries no terminator.
    if (neg && n < 21)
        x.value[n++] = 102;
    x.len = static_cast<uint8_t>(n);
    const int n_groups = static_cast<int>(groups.size());
    // A last group ending in 0 holds one decimal place less: 123.4 ends in group 40, so rscale is
    // 2 x (3 - 1 - 1) - 1 = 1 and ndigits is 1 + 2 + 1 = 4.
    const int t = groups.back() % 10 == 0 ? 1 : 0;
    int rscale = 0;
    if (weight < 0)
        rscale = 2 * (n_groups - weight - 1) - t;
    else if (n_groups > weight + 1)
        rscale = 2 * (n_groups - weight - 1) - t;
    int ndigits = rscale;
    if (weight >= 0)
        ndigits = rscale + 2 * weight + 1 + (groups.front() >= 10 ? 1 : 0);
    x.rscale = static_cast<uint8_t>(rscale);
    x.ndigits = static_cast<uint8_t>(ndigits);
    return x;
}

}  // namespace ziz_scalar_test

#endif
