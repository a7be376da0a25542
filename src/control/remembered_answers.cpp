#include "control/remembered_answers.h"

namespace updisk::control {

void LoadRememberedAnswers(runtime::Services&, RememberedAnswers&) {}

void SaveRememberedAnswers(runtime::Services&, const RememberedAnswers&) {}

}  // namespace updisk::control
