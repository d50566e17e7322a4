/*
 * Holds the one definition of the thread-role hook, empty until assigned.
 */
#include "Source/Core/Playback/ThreadPriority.h"

namespace tavelin::core
{

std::function<void (ThreadRole)> threadRoleHook;

} // namespace tavelin::core
