#include "Source/Core/Packs/PackStore.h"

namespace tavelin::core
{

PackContents PackStore::open (const juce::String&, const juce::File&)
{
    // Reading and verifying pack files comes with the online services; until then no pack opens.
    return {};
}

} // namespace tavelin::core
