// One HTTP/1.1 connection of the engine, from its accepting to its close
// or to its becoming an event stream.
#pragma once

#include <boost/asio.hpp>
#include <list>
#include <memory>
#include <string>

#include "server/enginestate.h"

// Starts serving a connection accepted by the engine, counted in slot.
void startsession(httpengine *engine, boost::asio::ip::tcp::socket socket, std::unique_ptr<connectionslot> slot);
// Answers a connection beyond the engine's limits with a short 503, if its
// socket takes it at once, and closes it.
void refuseconnection(boost::asio::ip::tcp::socket &socket, const httphandlers &handlers);
