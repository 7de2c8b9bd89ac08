#include <varnock/net/PackageExchange.h>

namespace varnock {

PackageExchange::~PackageExchange() = default;

bool PackageExchange::exchangePackage(DataBuffer&, const DataBuffer&, LogBase*)
{
    return false;
}

bool PackageExchange::sendFinal(const DataBuffer&, LogBase*)
{
    return false;
}

} // namespace varnock
