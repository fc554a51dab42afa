#include "core/threadStd.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <iostream>
#include <utility>

namespace orv {

namespace {

// Runs the function; an exception that leaves it is reported instead of
// ending the process.
void runReported(const std::string& name, const std::function<void()>& function) {
    try {
        function();
    } catch (const std::exception& error) {
        std::cerr << "The thread " << name << " ended with an exception: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "The thread " << name << " ended with an unknown exception" << std::endl;
    }
}

}  // namespace

ThreadStd::ThreadStd(FactoryBaseImpl* controlSystem, const std::string& name, std::function<void()> function)
    : ThreadBaseImpl(controlSystem, name),
      m_thread([name, function = std::move(function)] { runReported(name, function); }) {
    // Names longer than the platform's 15 bytes are refused; the thread then
    // keeps the name it inherited.
    pthread_setname_np(m_thread.native_handle(), name.c_str());
}

ThreadStd::~ThreadStd() {
    if (!m_thread.joinable()) return;
    // The last handle may go on the thread itself (the function held it).
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void ThreadStd::join() {
    // A thread cannot wait for itself. Refused here, before the operating
    // system is asked: some thread checkers lose track of a thread that tried.
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    m_thread.join();
}

}  // namespace orv
