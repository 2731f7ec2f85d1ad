// A program that cannot start, as the magnifier cannot when its stored layout fails to load:
// the same entry (vcl::runProgram) over a form whose layout gives a control a value that
// the library does not have.
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace {

class TBrokenForm : public TForm {
 public:
  using TForm::TForm;
  String ClassName() const override { return "TBrokenForm"; }
};

const TFormLayoutRegistration brokenLayout("TBrokenForm", R"(object BrokenForm: TBrokenForm
  Caption = 'Form1'
  ClientHeight = 120
  ClientWidth = 200
  object CheckBox1: TCheckBox
    Caption = 'ルーペモード'
    Align = 'ルーペ'
  end
end)");

TBrokenForm* BrokenForm = nullptr;

}  // namespace

int main() {
  return vcl::runProgram([] {
    Application->Initialize();
    Application->CreateForm(BrokenForm);
    Application->Run();
  });
}
