/*
 * Gives the three platform hooks their storage; each one starts out empty.
 */
#include "FileHooks.h"

namespace tavelin::core
{

std::function<bool (const juce::String&)> networkPathHook;
std::function<juce::String (const juce::String&)> networkRootHook;
std::function<unsigned (const juce::File&)> cloudFileHook;

} // namespace tavelin::core
