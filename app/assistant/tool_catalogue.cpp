// The tool catalogue as the providers send it. Schema key order is part of
// what the model reads, so every object is built in order: type, then its
// constraints, then description.

#include "assistant/agent_tools.h"

namespace kirro {

namespace {

using J = OJson;

// Builds the list of tools offered to the model, each with a description, a name, a JSON schema
// for its arguments and a flag that is false for the tools that only read. Small helpers make the
// schema pieces, one function per tool puts them together, and catalogue gathers the results once
// and hands out the same list from then on. The property names are the keys the tool methods look
// up in their arguments, so a name changed here must change there as well.
J typed(J type, const char* description = nullptr)
{
    J p = J::object();
    p["type"] = std::move(type);
    // Without a description the key is left out rather than sent as null.
    if (description) p["description"] = description;
    return p;
}

// Like typed, with exactly one constraint placed between type and description. The key can be a
// limit such as minimum, the enum of allowed values, or items for the schema of an array's
// elements.
J withConstraint(J type, const char* key, J value, const char* description = nullptr)
{
    J p = J::object();
    p["type"] = std::move(type);
    p[key] = std::move(value);
    if (description) p["description"] = description;
    return p;
}

// Wraps properties as an object schema. The names in required must repeat property keys exactly,
// as nothing here compares the two.
J object(J properties, const std::vector<const char*>& required)
{
    J o = J::object();
    o["type"] = "object";
    o["properties"] = std::move(properties);
    // With nothing required the key is dropped instead of sent as an empty array, as happens for
    // get_day and log_training.
    if (!required.empty()) {
        J r = J::array();
        for (const char* k : required) r.push_back(k);
        o["required"] = std::move(r);
    }
    return o;
}

// Shared so that the tools describe the day in the same words. No tool lists date as required,
// which fits the fallback to today in the methods that read it.
J dateProperty()
{
    return typed("string", "The day, YYYY-MM-DD. Leave it out for today. Work out dates like 'yesterday' from today's date.");
}

// "none" is a value of its own because log_food requires a meal, so food outside one must still be
// able to say so.
J mealEnum()
{
    return J::array({"breakfast", "lunch", "dinner", "snack", "none"});
}

// The empty string is a real choice here, meaning a plain count: 2 eggs are amount 2 with unit "".
J unitEnum()
{
    return J::array({"", "g", "kg", "ml", "l", "cup", "bowl", "slice", "pcs", "tbsp", "tsp", "scoop", "oz"});
}

// One set of an exercise, used by both log_training and edit_training so that they accept the same
// form. Only reps is required.
J setObject()
{
    J props = J::object();
    props["reps"] = withConstraint("integer", "minimum", 1);
    // The bound is exclusive: 0.5 is allowed and 0 is not, so bodyweight is expressed by leaving
    // kg out and not by a zero.
    props["kg"] = withConstraint("number", "exclusiveMinimum", 0, "The weight; leave it out for bodyweight.");
    props["done"] = typed("boolean", "False when the set is still to do. Done sets come first.");
    return object(std::move(props), {"reps"});
}

// The schema is nested: the fields of one food, an array of such foods, then the call with its day
// and meal.
Tool logFoodTool()
{
    J item = J::object();
    item["name"] = typed("string", "Just the food, in the user's language: 'beef noodles', 'chicken breast'.");
    item["amount"] = typed("number", "How much, as a number: 150, 0.5, 2. Leave it out when there is no sensible amount.");
    item["unit"] = withConstraint("string", "enum", unitEnum(), "The amount's unit; '' for a count (2 eggs).");
    item["kcal"] = typed("integer", "Calories.");
    item["protein"] = typed("number", "Grams of protein.");
    item["carbs"] = typed("number", "Grams of carbohydrate.");
    item["fat"] = typed("number", "Grams of fat.");
    item["fiber"] = typed("number", "Grams of fiber.");

    // Built by hand because the array has two constraints, minItems and items, and withConstraint
    // takes one.
    J items = J::object();
    items["type"] = "array";
    items["minItems"] = 1;
    // Only the name is required of a food, so one can be sent without an amount or an estimate.
    items["items"] = object(std::move(item), {"name"});

    J props = J::object();
    props["date"] = dateProperty();
    props["meal"] = withConstraint("string", "enum", mealEnum(), "The meal; 'none' for food that isn't part of one.");
    props["items"] = std::move(items);
    // The order of the values is that of Tool's fields: description, name, schema, then the flag
    // that is true for tools that change the journal.
    return {QStringLiteral(
                "Saves what the user ate to their food journal: a meal they describe, or one you estimated from a "
                "photo. Give each item with your best estimate of its calories and grams of protein, carbs and fat "
                "(and fiber when you know it); the user can correct them. Items join the meal if the day already "
                "has it. Answers with the day's totals against the user's goals."),
        QStringLiteral("log_food"), object(std::move(props), {"meal", "items"}), true};
}

// The fields have two roles: item and meal find the food as it is now, the rest say what becomes
// of it. Only item is required, so that a call can carry just what changes.
Tool editFoodTool()
{
    J props = J::object();
    props["date"] = dateProperty();
    props["item"] = typed("string", "The item as the day has it, or enough of its name to find it.");
    // The meal the food is in at present, used to narrow the search; the new meal goes in move_to.
    props["meal"] = withConstraint("string", "enum", mealEnum(), "The meal it is in now, when the name alone is ambiguous.");
    props["remove"] = typed("boolean", "True to delete the item.");
    props["name"] = typed("string", "A new name: just the food.");
    props["amount"] = typed("number", "A new amount, as a number; with unit.");
    props["unit"] = withConstraint("string", "enum", unitEnum(), "The new amount's unit; '' for a count.");
    props["kcal"] = typed("integer", "New calories.");
    props["protein"] = typed("number", "New grams of protein.");
    props["carbs"] = typed("number", "New grams of carbohydrate.");
    props["fat"] = typed("number", "New grams of fat.");
    props["fiber"] = typed("number", "New grams of fiber.");
    props["move_to"] = withConstraint("string", "enum", mealEnum(), "The meal to move it to.");
    return {QStringLiteral(
                "Changes or removes one food item on a day: to fix its calories, macros, amount or name, move it to "
                "another meal, or delete it. Find the item by its name (read the day with get_day first). Give only "
                "the fields that change. Answers with the day's totals against the user's goals."),
        QStringLiteral("edit_food"), object(std::move(props), {"item"}), true};
}

// Only the text is required. Day, topic and note each have a meaning when absent: today, the top
// level, and a to-do that can be checked off.
Tool addTodoTool()
{
    J props = J::object();
    props["date"] = dateProperty();
    props["text"] = typed("string", "The to-do, short, in the words the user used.");
    // The name needn't be exact, since addTodo also accepts a heading that contains it or is
    // contained in it.
    props["topic"] = typed("string", "The topic to put it under, if the user named one or it clearly belongs to one they use.");
    props["note"] = typed("boolean", "True for a bullet with nothing to check off.");
    return {QStringLiteral(
                "Adds a to-do to a day. Give a topic (a heading such as a project's name) to put it under that topic; "
                "the day gets the topic if it doesn't have it yet. Without a topic it goes at the top level."),
        QStringLiteral("add_todo"), object(std::move(props), {"text"}), true};
}

Tool checkTodoTool()
{
    J props = J::object();
    props["date"] = dateProperty();
    props["text"] = typed("string", "The to-do, or enough of its words to find it.");
    // The default is stated in words only; checkTodo applies it by unchecking just when the value
    // is false.
    props["done"] = typed("boolean", "False to uncheck it. Defaults to true.");
    return {QStringLiteral("Checks off (or, with done false, unchecks) the to-do on a day that best matches the text."),
        QStringLiteral("check_todo"), object(std::move(props), {"text"}), true};
}

// Here text is the new wording and item finds the row, whereas in check_todo text is what finds
// it. Mixing them up would search for words the day doesn't have yet.
Tool editTodoTool()
{
    J props = J::object();
    props["date"] = dateProperty();
    props["item"] = typed("string", "The row as the day has it, or enough of its words to find it.");
    // editTodo acts on this before it reads the fields below, so a removal ignores them.
    props["remove"] = typed("boolean", "True to delete it, with its sub-items.");
    props["text"] = typed("string", "New text.");
    props["done"] = typed("boolean", "True to check it off, false to uncheck it.");
    props["note"] = typed("boolean", "True to make it a bullet with nothing to check off, false to make it a to-do.");
    // Other than date, this has no fallback to today: left out, the row stays on its day. A moved
    // row comes last there, at the top level, with its sub-items below it.
    props["move_to"] = typed("string", "The day to move it to, YYYY-MM-DD; it goes at the end of that day.");
    return {QStringLiteral(
                "Changes or removes one row of a day's to-dos (a to-do, a note or a topic): to reword it, check or "
                "uncheck it, make it a note or a to-do, move it to another day, or delete it. Find it by its text "
                "(read the day with get_day first). Give only what changes. Its sub-items go with it when it is "
                "moved or removed."),
        QStringLiteral("edit_todo"), object(std::move(props), {"item"}), true};
}

// Done can be said at two levels: on a set, for a session partly finished, and on the exercise,
// for one that is planned as a whole or has no sets.
Tool logTrainingTool()
{
    J exercise = J::object();
    exercise["name"] = typed("string", "The exercise in the user's words, without numbers.");
    // For an array the constraint slot holds the schema of its elements, here one set.
    exercise["sets"] = withConstraint("array", "items", setObject());
    exercise["minutes"] = withConstraint("integer", "minimum", 1, "How long it took, for a walk, a run or a ride.");
    exercise["km"] = withConstraint("number", "exclusiveMinimum", 0, "How far, in km.");
    exercise["done"] = typed("boolean", "False when all of it is still to do: a plan.");

    J props = J::object();
    props["date"] = dateProperty();
    // Not required, because a call may give only a rest day, or only the kind or length of a
    // session.
    props["exercises"] = withConstraint("array", "items", object(std::move(exercise), {"name"}), "The exercises, in order.");
    props["kind"] = withConstraint("string", "enum",
        J::array({"Leg day", "Push day", "Pull day", "Upper body", "Full body", "Core", "Cardio", "Mobility"}),
        "What the session trains, when it's clear.");
    // The length of the whole session, apart from the minutes inside an exercise, which time that
    // exercise alone.
    props["minutes"] = withConstraint("integer", "minimum", 1, "How long the whole session took.");
    props["rest"] = typed("boolean", "True for a rest day, with no exercises.");
    return {QStringLiteral(
                "Saves a workout to the training journal: its exercises, each with its sets (reps, and kg when "
                "weighted), or a time or distance for one with no sets (\"walk\" 40 minutes, \"run\" 5 km). Each is "
                "written as a line the way the user types them (\"Pull-ups 10 8 6 5\").\n"
                "Done or planned: everything is done unless marked done: false. Log what the user did as done. For "
                "a plan, mark the sets still to do done: false; the done sets come first. A walk or run with no sets "
                "is planned with the exercise's done: false.\n"
                "kind names the session, minutes is how long the whole session took, rest marks a rest day; each "
                "replaces the day's own. A rest day is only \"rest\", and a day with exercises can't be one until "
                "they're removed or moved (move_training). Use the user's own words for exercise names. To change "
                "exercises already there, use edit_training."),
        QStringLiteral("log_training"), object(std::move(props), {}), true};
}

// Finds one exercise by name and describes its new state. Only the name is required; a field left
// out means no change, which is why clearing a time or distance needs a value of its own.
Tool editTrainingTool()
{
    J props = J::object();
    props["date"] = dateProperty();
    props["exercise"] = typed("string", "The exercise as the day has it: its name.");
    props["remove"] = typed("boolean", "True to delete the exercise.");
    props["name"] = typed("string", "A new name.");
    // The list replaces the old one, so changing one set of four means sending all four.
    props["sets"] = withConstraint("array", "items", setObject(), "All of its sets, in order, replacing the ones there.");
    // The type is a pair, so null is accepted beside a number: absent keeps the time, null removes
    // it, 40 sets it. The minimum binds numbers only and doesn't rule out null.
    props["minutes"] = withConstraint(J::array({"integer", "null"}), "minimum", 1, "A new time in minutes; null removes it.");
    props["km"] = withConstraint(J::array({"number", "null"}), "exclusiveMinimum", 0, "A new distance in km; null removes it.");
    props["done"] = typed("boolean", "True: all of it is done. False: all of it is still to do.");
    return {QStringLiteral(
                "Changes or removes one exercise on a day: to fix its sets, time or distance, rename it, mark it "
                "done or still to do, or delete it. Find it by its name as the day has it (read the day with get_day "
                "first). Give only what changes. sets replaces all of its sets, each done unless marked done: false; "
                "done alone marks the whole exercise done (true) or still to do (false). In a day as get_day shows "
                "it, a line without a \"|\" is done; what comes after a \"|\" is still to do (\"Pull-ups 10 8 | 6 5\" "
                "has two sets done, \"Walk | 40min\" is planned). To rename an exercise across many days, use "
                "rename_exercise."),
        QStringLiteral("edit_training"), object(std::move(props), {"exercise"}), true};
}

// Here from and to are the source day and the target day, not the ends of a span as in
// rename_exercise and get_range. Only to is required, since from falls back to today.
Tool moveTrainingTool()
{
    J props = J::object();
    props["from"] = typed("string", "The day it's on, YYYY-MM-DD. Leave it out for today.");
    props["to"] = typed("string", "The day to move it to, YYYY-MM-DD.");
    // Consent to add to a day that already has exercises; without it the description promises that
    // such a move does nothing.
    props["after"] = typed("boolean", "True to put it after the exercises the other day already has.");
    return {QStringLiteral(
                "Moves a day's training to another day, every line as it is, as when a planned session is put off to "
                "tomorrow. The first day is left with nothing. If the other day already has exercises, it says so and "
                "moves nothing, unless after is true: then the moved exercises go after its own."),
        QStringLiteral("move_training"), object(std::move(props), {"to"}), true};
}

// All four fields are required: a rename touches many days, so neither end of the span falls back
// to today.
Tool renameExerciseTool()
{
    J props = J::object();
    props["from"] = typed("string", "The first day, YYYY-MM-DD.");
    props["to"] = typed("string", "The last day, YYYY-MM-DD.");
    props["name"] = typed("string", "The name as it is written now, ignoring case.");
    props["new_name"] = typed("string", "The name to write instead.");
    return {QStringLiteral(
                "Renames an exercise on every day from one date to another, keeping its numbers: to unify names, such "
                "as 'pullups' and 'pull ups' both to 'Pull-ups'. Call it once for each old name. Answers with each "
                "line it changed."),
        QStringLiteral("rename_exercise"), object(std::move(props), {"from", "to", "name", "new_name"}), true};
}

// The first of the reading tools, whose last value is false. With no required names, an empty
// object is a complete call and means today.
Tool getDayTool()
{
    J props = J::object();
    props["date"] = dateProperty();
    return {QStringLiteral(
                "Reads a day from the journal: its to-dos (with what's done), training and food, and the food's "
                "totals against the user's goals."),
        QStringLiteral("get_day"), object(std::move(props), {}), false};
}

Tool getRangeTool()
{
    J props = J::object();
    props["from"] = typed("string", "The first day, YYYY-MM-DD.");
    props["to"] = typed("string", "The last day, YYYY-MM-DD.");
    // These words must stay the same as the ones getRange compares with; it also takes a missing
    // value as "all".
    props["what"] = withConstraint("string", "enum", J::array({"all", "todos", "food", "training"}),
        "Only this part of each day. Defaults to all.");
    return {QStringLiteral(
                "Reads the days from one date to another (up to 92 days), for questions like 'how much protein did I "
                "eat this week' or 'how often did I train this month'. Answers with each day and the averages."),
        QStringLiteral("get_range"), object(std::move(props), {"from", "to"}), false};
}

Tool searchTool()
{
    J props = J::object();
    props["query"] = typed("string", "Words to look for.");
    // The default and the ceiling are only told to the model, not set as schema limits. The search
    // method enforces them by clamping, so 500 gives at most 100 rows instead of an error.
    props["limit"] = typed("integer", "At most this many (default 20, at most 100).");
    return {QStringLiteral("Finds to-dos, food, training and notes in the journal that contain some words, newest first."),
        QStringLiteral("search"), object(std::move(props), {"query"}), false};
}

} // namespace

const QList<Tool>& JournalTools::catalogue()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A new tool function has no effect until it is added to this list, whose order is the
    // order callers get.
    static const QList<Tool> tools{logFoodTool(), editFoodTool(), addTodoTool(), checkTodoTool(), editTodoTool(), logTrainingTool(),
        editTrainingTool(), moveTrainingTool(), renameExerciseTool(), getDayTool(), getRangeTool(), searchTool()};
    return tools;
}

} // namespace kirro
