#include "ConnectionListener.h"

ConnectionListener::~ConnectionListener() = default;

void ConnectionListener::onEvent(int, const std::string&)
{
}
