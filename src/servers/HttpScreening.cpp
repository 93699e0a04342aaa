/*
 * Checks a request head before any handler runs: Host and Origin first, then path, method and
 * content type; the first failing check decides the status.
 */
#include "HttpScreening.h"

#include <string>

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded; every other byte must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool isAllowedHost(std::string_view host, int port)
{
    // The last colon splits name from port, so "[::1]:47711" leaves the name "[::1]", which is
    // refused; a Host without a port is refused too.
    const auto colon = host.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view name = host.substr(0, colon);
    // The port text must equal the decimal port exactly, so "047711" fails.
    if (host.substr(colon + 1) != std::to_string(port))
        return false;
    return name == "127.0.0.1" || equalsIgnoringCase(name, "localhost");
}

bool isJsonContentType(std::string_view contentType)
{
    // With no semicolon, substr takes the whole value; "Application/JSON ; charset=utf-8" trims to
    // a match.
    const auto semicolon = contentType.find(';');
    return equalsIgnoringCase(trimmed(contentType.substr(0, semicolon)), "application/json");
}

unsigned screenRequest(const RequestHead& head, const RouteRules& rules)
{
    // Host and Origin are checked first, so a foreign request to an unknown path gets 403, not
    // 404.
    if (head.hostCount != 1 || !head.host || !isAllowedHost(*head.host, rules.port) || head.hasOrigin)
        return 403;
    // The query string plays no part in matching the path.
    const std::string_view path = head.target.substr(0, head.target.find('?'));
    if (path != rules.path)
        return 404;
    // The method comparison is case-sensitive.
    if (head.method != "POST")
        return rules.methodNotAllowedOnPath ? 405 : 404;
    if (!head.contentType || !isJsonContentType(*head.contentType))
        return 415;
    return 0;
}
