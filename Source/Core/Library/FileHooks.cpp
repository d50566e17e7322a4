#include "FileHooks.h"

namespace tavelin::core
{

std::function<bool (const juce::String&)> networkPathTest;
std::function<unsigned (const juce::File&)> fileAttributesReader;

} // namespace tavelin::core
