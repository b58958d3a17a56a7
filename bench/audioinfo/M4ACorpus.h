#pragma once
// The M4A files of the tag reading benchmark, made on first use in the temporary folder.

#include <string>
#include <vector>

const std::vector<std::string>& M4aCorpus();
