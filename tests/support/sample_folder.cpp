/*
 * Builds the sample's old files, converts them with one in-process run per keyword, and runs the
 * dump program in-process with its output captured. The conversion moves the whole process into
 * the new folder and back, so the source folder is made absolute first.
 */
#include "tests/support/sample_folder.h"

#include <sstream>

#include "driver/kind_table.h"
#include "dump/program.h"

namespace tamup::test {

void ConvertSample(const std::string& old_folder, const std::string& new_folder) {
  std::filesystem::create_directories(old_folder);
  std::filesystem::create_directories(new_folder);
  const std::string old_prefix = old_folder + "/";
  ASSERT_TRUE(WriteSampleSystem(old_prefix));
  const std::filesystem::path here = std::filesystem::current_path();
  const std::string from = std::filesystem::absolute(old_folder).string() + "/";
  std::filesystem::current_path(new_folder);
  for (const std::string& kind : kSysopOrder) {
    const RunResult r = RunTamup({kind, from});
    EXPECT_EQ(r.status, kExitConverted) << kind << ": " << r.err;
  }
  // Reached after a failed conversion too, as EXPECT_EQ does not return early.
  std::filesystem::current_path(here);
}

RunResult RunTamdump(const std::vector<std::string>& args) {
  FaultEnv env;
  return RunTamdump(env, args);
}

RunResult RunTamdump(platform::Env& env, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  RunResult result;
  result.status = dump::RunDump(args, out, err, env);
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace tamup::test
